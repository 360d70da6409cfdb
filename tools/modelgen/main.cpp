// tovren-modelgen OUTDIR      writes the stand-in car model and its test variants
// tovren-modelgen --sample FILE   writes a small sample file (fuzzing seed)
#include "modelgen/carmodel.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QTextStream>

namespace {

// QSaveFile collects the data in a temporary file and replaces the target only in commit(), so a
// failed open, a short write or a failed commit leaves an existing file at that path as it was.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() == 2 && args[0] == "--sample") {
        if (!writeFile(args[1], buildSampleGlb())) {
            err << "cannot write " << args[1] << "\n";
            return 1;
        }
        return 0;
    }
    // A lone argument starting with '-' is refused, so a mistyped option, or --sample without
    // FILE, ends here with exit code 2 and does not create a directory of that name.
    if (args.size() != 1 || args[0].startsWith('-')) {
        err << "usage: tovren-modelgen OUTDIR | --sample FILE\n";
        return 2;
    }
    const QDir dir(args[0]);
    // mkpath() also succeeds when the directory already exists, so repeated runs into the same
    // OUTDIR work.
    if (!QDir().mkpath(dir.absolutePath())) {
        err << "cannot create " << dir.absolutePath() << "\n";
        return 1;
    }
    // Stops at the first file that cannot be written; those committed before it stay in OUTDIR.
    for (const auto& model : carModelFiles()) {
        const QByteArray bytes = buildCarGlb(model.variant);
        if (!writeFile(dir.filePath(model.fileName), bytes)) {
            err << "cannot write " << dir.filePath(model.fileName) << "\n";
            return 1;
        }
        out << model.fileName << " " << bytes.size() << "\n";
    }
    return 0;
}
