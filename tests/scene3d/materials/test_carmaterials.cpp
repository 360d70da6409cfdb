// Material restyling: which rule a name falls under, what each rule does to
// textured and plain materials, the paint finish, the interior textures and
// their shared cache, and the generated stand-in car against the rules.
#include "modelgen/carmodel.h"
#include "modelgen/cartextures.h"
#include "scene3d/gltf/gltfdocument.h"
#include "scene3d/materials/carmaterials.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <latch>
#include <map>
#include <set>
#include <thread>
#include <vector>

// Runs the restyling rules on hand-made materials first and on the generated car afterwards. The
// rule tests start from one material whose values all differ from what the rules write, pass it
// through classifyMaterial and check what changed and what stayed. The texture tests point the
// shared interior texture directory at a temporary folder and fill it with small PNG files, while
// the later ones read the textures built beside the program. That directory is state shared by the
// whole process, so a test sets it before asking for a texture, and it is reset after each test.
// The enums and the colour type are registered here so that they can be test data columns.
Q_DECLARE_METATYPE(MaterialKind)
Q_DECLARE_METATYPE(InteriorTint)
Q_DECLARE_METATYPE(RimColor)
Q_DECLARE_METATYPE(CaliperColor)
Q_DECLARE_METATYPE(RgbColor)

namespace {

// The two "own" colours mark what came with the model. They must stay different from every colour
// a rule can give, or a slot that was overwritten would look untouched.
const QColor ownDiffuse = QColor::fromRgbF(0.3f, 0.6f, 0.9f);
const QColor ownMultiply = QColor::fromRgbF(0.5f, 0.4f, 0.3f);
const QColor white = QColor::fromRgbF(1, 1, 1);
const RgbColor silverPaint = RgbColor::fromRgb24(0xB3BAC4);
// The one paint expected to get the pearl finish; the rows of paint_data() are built as small
// steps away from it.
const RgbColor pearlWhite = RgbColor::fromRgb24(0xFAFAF8);
const RgbColor emerald = RgbColor::fromRgb24(0x214C3D);

// Goes through RgbColor, so an expected colour is converted the same way as the paint colours
// handed to classifyMaterial.
QColor hex(quint32 rgb)
{
    return RgbColor::fromRgb24(rgb).toQColor();
}

QColor grey(float level)
{
    return QColor::fromRgbF(level, level, level);
}

// QColor rounds its channels when it stores them, so an exact comparison would be too strict. The
// tolerance of 0.001 is about a quarter of one 8-bit step (1/255 is about 0.0039), so a colour
// that is off by a single step still fails. Alpha is not compared.
bool sameColor(const QColor& a, const QColor& b)
{
    return std::abs(a.redF() - b.redF()) < 1e-3 && std::abs(a.greenF() - b.greenF()) < 1e-3
        && std::abs(a.blueF() - b.blueF()) < 1e-3;
}

// Three decimals match the tolerance of sameColor(), so two colours that fail the comparison can
// usually be told apart in the message.
QByteArray describe(const QColor& c)
{
    return QByteArray::number(c.redF(), 'f', 3) + ", " + QByteArray::number(c.greenF(), 'f', 3) + ", "
        + QByteArray::number(c.blueF(), 'f', 3);
}

// A macro and not a function, so that the return inside QVERIFY2 leaves the test itself and the
// failure is reported at the caller's line. Both arguments appear twice in the expansion, so pass
// expressions without side effects.
#define COMPARE_COLOR(actual, expected)                                                                                \
    QVERIFY2(sameColor(actual, expected), describe(actual) + " instead of " + describe(expected))

// Makes a new image on each call. Tests compare textures by pointer, so two materials share a
// texture only if one was copied from the other.
std::shared_ptr<const GltfImage> modelImage()
{
    auto image = std::make_shared<GltfImage>();
    image->name = "model_texture";
    image->width = 1;
    image->height = 1;
    // One RGBA pixel, which matches the width and height of 1; the length is passed explicitly as
    // four bytes.
    image->rgba = QByteArray("\x80\x80\x80\xff", 4);
    return image;
}

// A material as a file might give it, with every value set apart from what the
// rules give, so that a value left alone and a value set can be told apart.
SceneMaterial assetMaterial(const QString& name, bool textured)
{
    // When a rule gets a new value, check that it differs from the one set here; if they were
    // equal, the tests could not see whether the rule had written it.
    SceneMaterial m;
    m.name = name;
    m.lightingModel = SceneMaterial::LightingModel::Constant;
    m.diffuseColor = ownDiffuse;
    // Without a texture the pointer stays null, which selects the plain branch of the rules.
    if (textured)
        m.diffuseTexture = modelImage();
    m.multiplyColor = ownMultiply;
    m.metalness = 0.77f;
    m.roughness = 0.66f;
    m.clearcoat = 0.7f;
    m.clearcoatRoughness = 0.6f;
    m.transparency = 0.5f;
    m.transparencyMode = SceneMaterial::TransparencyMode::RgbZero;
    m.hasTransparentContents = true;
    m.doubleSided = false;
    return m;
}

// Writes `image` as a PNG file in `dir`.
void writePng(const QTemporaryDir& dir, const QString& fileName, const QImage& image)
{
    // A failed save is recorded as a failure of the running test. The return inside QVERIFY leaves
    // only this helper, not the test that called it.
    QVERIFY(image.save(dir.filePath(fileName), "PNG"));
}

QImage filled(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// readGltf gives either a document or an error text. An error ends the whole program through
// qFatal, since no test based on the car could mean anything then, so the std::get below always
// finds a document.
GltfDocument standInCar()
{
    auto result = readGltf(buildCarGlb(CarVariant::Complete));
    if (auto* error = std::get_if<QString>(&result))
        qFatal("stand-in car unreadable: %s", qPrintable(*error));
    return std::get<GltfDocument>(std::move(result));
}

// One pairing of a node with a material, which is what the rules judge. The same material under
// two nodes gives two entries and may fall under two different rules.
struct ModelMaterial {
    QString nodeName; // lower-cased
    SceneMaterial material;
};

// Every material use of the stand-in car, as the scene would hand it over.
std::vector<ModelMaterial> standInMaterials()
{
    const GltfDocument doc = standInCar();
    // Each image is copied once into a shared pointer, before the nodes are walked. Materials that
    // name the same image therefore share one object, and the images outlive the local document.
    std::vector<std::shared_ptr<const GltfImage>> images;
    for (const GltfImage& image : doc.images)
        images.push_back(std::make_shared<GltfImage>(image));
    std::vector<ModelMaterial> uses;
    for (const GltfNode& node : doc.nodes) {
        // A negative index means that the node has no mesh; baseColorImage below uses the same
        // convention for a material without a texture.
        if (node.mesh < 0)
            continue;
        for (const GltfPrimitive& primitive : doc.meshes[size_t(node.mesh)].primitives) {
            const GltfMaterial& source = doc.materials[size_t(primitive.material)];
            // Only name, colour, texture, metalness and roughness are carried over; all other
            // fields keep the defaults of SceneMaterial.
            SceneMaterial m;
            m.name = source.name;
            m.diffuseColor =
                QColor::fromRgbF(source.baseColorFactor.x(), source.baseColorFactor.y(), source.baseColorFactor.z());
            if (source.baseColorImage >= 0)
                m.diffuseTexture = images[size_t(source.baseColorImage)];
            m.metalness = source.metallic;
            m.roughness = source.roughness;
            // Only the node name is lower-cased here. The material name keeps its case, and the
            // rules have to cope with that themselves.
            uses.push_back({node.name.toLower(), m});
        }
    }
    return uses;
}

} // namespace

// Qt Test runs the private slots and pairs each test with the _data slot of the same name, calling
// the test once for each row.
class TestCarMaterials : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test and each data row, also after a failed one. Without it, a
    // later test could still be reading from a temporary folder that has been deleted.
    void cleanup() { setInteriorTextureDirectory(QString()); }

    // The first rule whose words occur in "node|material" decides, and gives its
    // metalness, roughness and opacity.
    void ruleByName_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("material");
        QTest::addColumn<MaterialKind>("kind");

        // The tag is what a failure report shows, so it names the point of the row: either the
        // word that matches or the rule that has to win.
        const auto row = [](const char* tag, const char* node, const char* material, MaterialKind kind) {
            QTest::newRow(tag) << QString(node) << QString(material) << kind;
        };
        // Many rows hold words of two or more rules and so fix the order of the rules. For
        // example, "break_light_glass" holds "glass", "break" and "light" and must still come out
        // as Glass. Moving a rule up or down should make one of these rows fail.
        row("glass", "windshield_glass", "m", MaterialKind::Glass);
        row("window, upper-case material", "part", "Rear_Window", MaterialKind::Glass);
        row("glass before car", "car_body_top_glass", "sunroof", MaterialKind::Glass);
        row("glass before break and light", "break_light_glass", "", MaterialKind::Glass);
        row("break", "caliper_fl", "break_caliper", MaterialKind::Caliper);
        // "brake" does not contain "break", and "caliper" is not a rule word either, so this pair
        // falls through to Other.
        row("brake is not break", "caliper_fl", "brake_caliper", MaterialKind::Other);
        row("break before wheel", "wheel_fl", "break_disc", MaterialKind::Caliper);
        row("tyre", "tyre_rl", "rubber", MaterialKind::Tyre);
        row("tire on a wheel node", "wheel_tyre_fl", "tire_rubber", MaterialKind::Tyre);
        row("wheel", "wheel_fl", "alloy", MaterialKind::Rim);
        row("hub", "hub_cap", "chrome", MaterialKind::Rim);
        row("rim", "spoke", "rim_alloy", MaterialKind::Rim);
        // Matching is by substring, not by whole word: "dash_trim" contains "rim" and so gets the
        // rim rule, although it names a cabin part.
        row("trim holds rim", "dash_trim", "leather", MaterialKind::Rim);
        row("black plastic on a door", "lf_door_black_plastic_1", "black_plastic", MaterialKind::Trim);
        row("black", "car_body_cabin", "pillar_black", MaterialKind::Trim);
        row("plastic", "bumper", "plastic", MaterialKind::Trim);
        row("seat", "seat_rear", "leather", MaterialKind::Interior);
        // Both names also hold words of the body paint rule: "door" in each, and "car" inside
        // "card". The interior rule has to be asked first.
        row("door_map before door", "lf_door_map_inner", "door_card", MaterialKind::Interior);
        row("interior before light", "interior_light", "lens", MaterialKind::Interior);
        row("interior material", "dashboard", "interior_map_1", MaterialKind::Interior);
        row("light", "qiandadeng_headlight_map_c", "m", MaterialKind::Lamp);
        row("led", "mirror", "turn_led", MaterialKind::Lamp);
        row("lamp before paint", "tail_lamp", "red_paint", MaterialKind::Lamp);
        row("car", "car_body", "car_paint", MaterialKind::BodyPaint);
        row("door", "lf_door_cheqi", "m", MaterialKind::BodyPaint);
        row("paint", "hood", "paint", MaterialKind::BodyPaint);
        row("texture", "bumper_rear", "Body_Texture", MaterialKind::BodyPaint);
        row("no material name", "car_body", "", MaterialKind::BodyPaint);
        row("none", "exhaust_pipe", "steel", MaterialKind::Other);
        // Neither name holds a rule word, so a number plate keeps its surface values.
        row("plate", "chepai_front", "plate_front", MaterialKind::Other);
        row("no names", "", "", MaterialKind::Other);
    }
    void ruleByName()
    {
        QFETCH(QString, node);
        QFETCH(QString, material);
        QFETCH(MaterialKind, kind);
        QCOMPARE(materialKind(node, material), kind);

        struct Surface {
            float metalness, roughness, transparency;
        };
        // The values are metalness, roughness and transparency, where 1 is opaque. Glass gets 0.92
        // because that is the tint passed below, BodyPaint shows the values for a paint that is
        // not pearl, and Other repeats what assetMaterial() set, meaning untouched. A new kind
        // needs an entry here, since at() throws for a missing key.
        const std::map<MaterialKind, Surface> surfaces{
            {MaterialKind::Glass, {0.2f, 0.06f, 0.92f}}, {MaterialKind::Caliper, {0.35f, 0.45f, 1}},
            {MaterialKind::Tyre, {0, 0.95f, 1}},         {MaterialKind::Rim, {1, 0.3f, 1}},
            {MaterialKind::Trim, {0.1f, 0.55f, 1}},      {MaterialKind::Interior, {0, 0.9f, 1}},
            {MaterialKind::Lamp, {0.1f, 0.4f, 1}},       {MaterialKind::BodyPaint, {0.85f, 0.36f, 1}},
            {MaterialKind::Other, {0.77f, 0.66f, 0.5f}},
        };
        // Both forms are checked against the same expected values, because a texture may change
        // where a colour goes but not the surface.
        for (const bool textured : {false, true}) {
            SceneMaterial m = assetMaterial(material, textured);
            const bool paint =
                classifyMaterial(m, node, silverPaint, InteriorTint::wine, RimColor::silver, CaliperColor::red, 0.92);
            // The return value tells the caller whether the material is body paint, and must be
            // true for that kind alone.
            QCOMPARE(paint, kind == MaterialKind::BodyPaint);
            QCOMPARE(m.lightingModel, SceneMaterial::LightingModel::PhysicallyBased);
            const Surface expected = surfaces.at(kind);
            QCOMPARE(m.metalness, expected.metalness);
            QCOMPARE(m.roughness, expected.roughness);
            QCOMPARE(m.transparency, expected.transparency);
        }
    }

    // Colours per rule, textured or not. A colour for the diffuse slot replaces the
    // model's texture; one for the multiply slot tints it.
    void colours_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<bool>("textured");
        QTest::addColumn<RimColor>("rim");
        QTest::addColumn<CaliperColor>("caliper");
        QTest::addColumn<QColor>("diffuse");
        QTest::addColumn<QColor>("multiply");
        QTest::addColumn<bool>("shown"); // the texture is still shown

        // By default a textured row expects its texture to survive; "replaced" marks the cases
        // where the rule drops it. A plain row never shows a texture, whatever the flag says.
        const auto row = [](const char* tag, const char* node, bool textured, RimColor rim, CaliperColor caliper,
                            const QColor& diffuse, const QColor& multiply, bool replaced = false) {
            QTest::newRow(tag) << QString(node) << textured << rim << caliper << diffuse << multiply
                               << (textured && !replaced);
        };
        // Used in rows whose rule should ignore the rim or caliper choice. If such a rule began to
        // read it, the expected colour would no longer match.
        const RimColor anyRim = RimColor::silver;
        const CaliperColor anyCaliper = CaliperColor::yellow;
        const QColor glassColor = QColor::fromRgbF(0.03f, 0.04f, 0.05f);
        row("glass", "window_glass", false, anyRim, anyCaliper, glassColor, ownMultiply);
        row("glass textured", "window_glass", true, anyRim, anyCaliper, glassColor, ownMultiply, true);
        row("caliper textured red", "break_caliper", true, anyRim, CaliperColor::red, ownDiffuse, hex(0xE62E24));
        // "Original" on a textured caliper still writes the multiply slot: white replaces the
        // asset's own multiply colour, so the texture appears untinted. A plain caliper with the
        // same choice keeps both of its colours, as the last caliper row shows.
        row("caliper textured original", "break_caliper", true, anyRim, CaliperColor::original, ownDiffuse, white);
        row("caliper yellow", "break_caliper", false, anyRim, CaliperColor::yellow, hex(0xFFC400), ownMultiply);
        row("caliper blue", "break_caliper", false, anyRim, CaliperColor::blue, hex(0x1E6BFF), ownMultiply);
        row("caliper original", "break_caliper", false, anyRim, CaliperColor::original, ownDiffuse, ownMultiply);
        row("tyre", "tyre", false, anyRim, anyCaliper, grey(0.02f), ownMultiply);
        row("tyre textured", "tyre", true, anyRim, anyCaliper, ownDiffuse, ownMultiply);
        row("rim silver", "wheel_rim", false, RimColor::silver, anyCaliper, hex(0xCCD1DB), ownMultiply);
        row("rim gunmetal", "wheel_rim", false, RimColor::gunmetal, anyCaliper, hex(0x4C5158), ownMultiply);
        // Rims take a flat colour even when the model has a texture. The texture is dropped and
        // the colour goes into the diffuse slot, while the multiply slot is left alone.
        row("rim textured obsidian", "wheel_rim", true, RimColor::obsidian, anyCaliper, hex(0x17181A), ownMultiply,
            true);
        row("trim", "black_plastic", false, anyRim, anyCaliper, QColor::fromRgbF(0.05f, 0.05f, 0.06f), ownMultiply);
        row("trim textured", "black_plastic", true, anyRim, anyCaliper, ownDiffuse, ownMultiply);
        row("lamp", "headlamp", false, anyRim, anyCaliper, ownDiffuse, ownMultiply);
        row("lamp textured", "headlamp", true, anyRim, anyCaliper, ownDiffuse, ownMultiply);
        // These two rows show the split for body paint. Without a texture, emerald goes into the
        // diffuse slot; with one, it goes into the multiply slot, and both the texture and the
        // diffuse colour stay.
        row("paint", "car_body", false, anyRim, anyCaliper, emerald.toQColor(), ownMultiply);
        row("paint textured", "car_body", true, anyRim, anyCaliper, ownDiffuse, emerald.toQColor());
    }
    void colours()
    {
        QFETCH(QString, node);
        QFETCH(bool, textured);
        QFETCH(RimColor, rim);
        QFETCH(CaliperColor, caliper);
        QFETCH(QColor, diffuse);
        QFETCH(QColor, multiply);
        QFETCH(bool, shown);

        // The untouched copy is kept because the texture is compared by pointer: a texture that is
        // still shown must be the very object that the asset had.
        const SceneMaterial asset = assetMaterial("m", textured);
        SceneMaterial m = asset;
        // The material name "m" holds no rule word, so the node name alone decides which rule
        // applies.
        classifyMaterial(m, node, emerald, InteriorTint::cream, rim, caliper, 0.92);
        COMPARE_COLOR(m.diffuseColor, diffuse);
        COMPARE_COLOR(m.multiplyColor, multiply);
        QCOMPARE(m.diffuseTexture, shown ? asset.diffuseTexture : nullptr);
        // diffuseIsTexture() has to agree with the pointer, because the rules and their callers
        // use it to choose between the two colour slots.
        QCOMPARE(diffuseIsTexture(m), shown);
    }

    void glass_data()
    {
        QTest::addColumn<double>("tint");
        QTest::addColumn<float>("transparency");
        QTest::newRow("as built") << 0.92 << 0.92f;
        // The tint is limited to the range from 0.55 to 0.98: 0.3 is raised to 0.55 and 1.2 is
        // lowered to 0.98, while 0.92 in the row above passes unchanged.
        QTest::newRow("too clear") << 0.3 << 0.55f;
        QTest::newRow("lower end") << 0.55 << 0.55f;
        QTest::newRow("too dark") << 1.2 << 0.98f;
    }
    void glass()
    {
        QFETCH(double, tint);
        QFETCH(float, transparency);
        for (const bool textured : {false, true}) {
            SceneMaterial m = assetMaterial("glass", textured);
            QVERIFY(!classifyMaterial(m, "window", pearlWhite, InteriorTint::original, RimColor::silver,
                                      CaliperColor::original, tint));
            QCOMPARE(m.transparency, transparency);
            // assetMaterial() sets the opposite of each of these three values, so the checks pass
            // only if the glass rule writes all of them.
            QCOMPARE(m.transparencyMode, SceneMaterial::TransparencyMode::AOne);
            QVERIFY(!m.hasTransparentContents);
            QVERIFY(m.doubleSided);
        }
    }

    // The finish, and the body material taking all four of its values.
    void paint_data()
    {
        QTest::addColumn<RgbColor>("paint");
        QTest::addColumn<bool>("pearl");
        // The two steps lie just below and just above the allowed distance per channel. One 8-bit
        // step, 1/255 or about 0.00392, falls between them.
        const double near = 0.0039, far = 0.0041;
        // Each copy moves one channel in one direction, so a failing row shows which channel and
        // which direction went wrong.
        RgbColor redUp = pearlWhite, greenDown = pearlWhite, blueUp = pearlWhite, redDown = pearlWhite;
        redUp.red += near;
        greenDown.green -= near;
        blueUp.blue += far;
        redDown.red -= far;
        QTest::newRow("pearl white") << pearlWhite << true;
        QTest::newRow("silver") << silverPaint << false;
        QTest::newRow("graphite black") << RgbColor::fromRgb24(0x0F0F12) << false;
        // Pure white is five 8-bit steps from pearl white in red and green and seven in blue, or
        // about 0.02 and 0.027. That is well outside the tolerance, so it gets the ordinary
        // finish.
        QTest::newRow("pure white") << RgbColor{1, 1, 1} << false;
        QTest::newRow("red just within") << redUp << true;
        QTest::newRow("green just within") << greenDown << true;
        QTest::newRow("blue just beyond") << blueUp << false;
        QTest::newRow("red just beyond") << redDown << false;
    }
    void paint()
    {
        QFETCH(RgbColor, paint);
        QFETCH(bool, pearl);
        // For ordinary paint both clearcoat values are expected to be 0. As the asset starts with
        // 0.7 and 0.6, this also proves that the rule writes the zeros and does not skip them.
        const PaintFinish expected = pearl ? PaintFinish{0.08f, 0.2f, 1.0f, 0.05f} : PaintFinish{0.85f, 0.36f, 0, 0};
        // The finish is checked on its own first and then through classifyMaterial, so a failure
        // tells whether the choice of finish or its use in the material is wrong.
        QCOMPARE(paintFinish(paint), expected);

        SceneMaterial m = assetMaterial("car_paint", false);
        QVERIFY(classifyMaterial(m, "car_body", paint, InteriorTint::original, RimColor::silver, CaliperColor::original,
                                 0.92));
        QCOMPARE(m.metalness, expected.metalness);
        QCOMPARE(m.roughness, expected.roughness);
        QCOMPARE(m.clearcoat, expected.clearcoat);
        QCOMPARE(m.clearcoatRoughness, expected.clearcoatRoughness);
    }

    // Compares whole materials, so a field added to SceneMaterial is covered once its equality
    // operator includes it. The choices passed in are all strong ones, which would show if they
    // leaked into an unmatched part.
    void unmatchedKeepsValues()
    {
        for (const bool textured : {false, true}) {
            SceneMaterial expected = assetMaterial("steel", textured);
            SceneMaterial m = expected;
            QVERIFY(!classifyMaterial(m, "exhaust_pipe", emerald, InteriorTint::wine, RimColor::obsidian,
                                      CaliperColor::blue, 0.6));
            // The lighting model is the one value that changes even when no rule matches.
            expected.lightingModel = SceneMaterial::LightingModel::PhysicallyBased;
            QVERIFY(m == expected);
        }
    }

    // A folder with a cream texture and one for `original` (which must never be
    // used), and none for wine.
    void interiorRule_data()
    {
        QTest::addColumn<QString>("material");
        QTest::addColumn<bool>("textured");
        QTest::addColumn<InteriorTint>("tint");
        QTest::addColumn<bool>("tintTexture"); // the tint's texture replaces the model's
        QTest::addColumn<QColor>("diffuse");
        QTest::addColumn<QColor>("multiply");

        // When the tint has its own texture, the multiply colour becomes white. The texture
        // already carries the colour, and multiplying by the tint as well would apply it twice.
        QTest::newRow("cream texture") << "interior_map_1" << true << InteriorTint::cream << true << ownDiffuse
                                       << white;
        QTest::newRow("name in any case")
            << "Interior_Map_1" << true << InteriorTint::cream << true << ownDiffuse << white;
        // With no file for the tint, the model's own texture stays and is tinted through the
        // multiply slot.
        QTest::newRow("wine file missing")
            << "interior_map_1" << true << InteriorTint::wine << false << ownDiffuse << hex(0x7E2434);
        // A file for this tint does exist in the folder, in a glaring magenta, so the row would
        // fail if it were ever picked up.
        QTest::newRow("original keeps the model's")
            << "interior_map_1" << true << InteriorTint::original << false << ownDiffuse << white;
        // Only the material called interior_map_1 has its texture swapped. Other textured cabin
        // parts get the multiply colour, even though a cream file is there.
        QTest::newRow("other textured takes cream")
            << "door_card" << true << InteriorTint::cream << false << ownDiffuse << hex(0xE7DCC4);
        QTest::newRow("other textured takes brown")
            << "door_card" << true << InteriorTint::brown << false << ownDiffuse << hex(0x6B4429);
        QTest::newRow("other textured obsidian")
            << "door_card" << true << InteriorTint::obsidian << false << ownDiffuse << hex(0x35353C);
        // A plain cabin part gets the same dark grey for each tint, the original included, and its
        // multiply colour is left as it was.
        for (const InteriorTint tint : allCases<InteriorTint>()) {
            QTest::addRow("plain %s", qPrintable(rawValue(tint)))
                << "seat_leather" << false << tint << false << grey(0.07f) << ownMultiply;
        }
    }
    void interiorRule()
    {
        QFETCH(QString, material);
        QFETCH(bool, textured);
        QFETCH(InteriorTint, tint);
        QFETCH(bool, tintTexture);
        QFETCH(QColor, diffuse);
        QFETCH(QColor, multiply);

        QTemporaryDir dir;
        writePng(dir, "InteriorMap1-cream.png", filled(4, 4, qRgb(231, 220, 196)));
        writePng(dir, "InteriorMap1-original.png", filled(4, 4, qRgb(255, 0, 255)));
        // Must come before classifyMaterial, which looks for the tint's texture in this folder.
        setInteriorTextureDirectory(dir.path());

        const SceneMaterial asset = assetMaterial(material, textured);
        SceneMaterial m = asset;
        // The node name holds "interior", so all the rows reach the interior rule and the material
        // name only chooses the branch within it.
        QVERIFY(!classifyMaterial(m, "dashboard_interior", emerald, tint, RimColor::silver, CaliperColor::red, 0.92));
        if (tintTexture) {
            QVERIFY(m.diffuseTexture);
            // Compares pointers: the material must hold the shared cached image, not a second copy
            // of the same pixels.
            QCOMPARE(m.diffuseTexture, interiorTexture(tint));
        } else {
            QCOMPARE(m.diffuseTexture, asset.diffuseTexture);
        }
        COMPARE_COLOR(m.diffuseColor, diffuse);
        COMPARE_COLOR(m.multiplyColor, multiply);
    }

    // Read as RGBA, bottom row first, colours not premultiplied; whatever the
    // file's own pixel format.
    void textureLayout()
    {
        QTemporaryDir dir;
        QImage colours(2, 3, QImage::Format_ARGB32);
        // Opaque blue also checks the channel order: as RGBA it is 00 00 ff ff, while with red and
        // blue swapped it would read ff 00 00 ff.
        colours.fill(qRgb(0, 0, 255));
        // The half-transparent pixel shows whether colours get multiplied by alpha. Its red must
        // stay 200; premultiplied it would be 200 * 128 / 255, about 100.
        colours.setPixel(0, 0, qRgba(200, 100, 50, 128)); // top left, half transparent
        colours.setPixel(1, 2, qRgb(10, 20, 30)); // bottom right
        writePng(dir, "InteriorMap1-cream.png", colours);
        // A greyscale file has one channel and no alpha, yet it has to come out as four bytes per
        // pixel as well.
        writePng(dir, "InteriorMap1-obsidian.png", QImage(colours).convertToFormat(QImage::Format_Grayscale8));
        setInteriorTextureDirectory(dir.path());

        const auto image = interiorTexture(InteriorTint::cream);
        QVERIFY(image);
        QCOMPARE(image->width, 2);
        QCOMPARE(image->height, 3);
        QCOMPARE(image->rgba.size(), 2 * 3 * 4);
        // Rows count from the bottom of the picture. The bottom right pixel, (1, 2) in the QImage,
        // is x 1 in row 0 and starts at byte (0 * 2 + 1) * 4 = 4; the top left one is in row 2 and
        // starts at byte 16.
        const auto pixel = [&](const GltfImage& img, int x, int row) {
            return img.rgba.mid((row * img.width + x) * 4, 4);
        };
        QCOMPARE(pixel(*image, 1, 0), QByteArray("\x0a\x14\x1e\xff", 4)); // bottom row first
        QCOMPARE(pixel(*image, 0, 2), QByteArray("\xc8\x64\x32\x80", 4)); // top row last
        QCOMPARE(pixel(*image, 0, 0), QByteArray("\x00\x00\xff\xff", 4));

        const auto grey = interiorTexture(InteriorTint::obsidian);
        QVERIFY(grey);
        QCOMPARE(grey->rgba.size(), 2 * 3 * 4);
        const QByteArray bottomRight = pixel(*grey, 1, 0);
        QCOMPARE(bottomRight[0], bottomRight[1]);
        QCOMPARE(bottomRight[1], bottomRight[2]);
        // The cast is needed because char may be signed, in which case the byte 0xff would read as
        // -1.
        QCOMPARE(quint8(bottomRight[3]), quint8(255));
    }

    // Only a successful read is kept; a kept image outlives its file; another
    // folder starts afresh.
    void textureCache()
    {
        QTemporaryDir dir;
        setInteriorTextureDirectory(dir.path());
        // The file does not exist yet, so the result is null. Asking now matters: if the miss were
        // remembered, the read after the file is written would fail too.
        QVERIFY(!interiorTexture(InteriorTint::wine));
        writePng(dir, "InteriorMap1-wine.png", filled(2, 2, qRgb(126, 36, 52)));
        const auto wine = interiorTexture(InteriorTint::wine);
        QVERIFY(wine);

        QVERIFY(QFile::remove(dir.filePath("InteriorMap1-wine.png")));
        // With the file gone, the same pointer can only come from the cache.
        QCOMPARE(interiorTexture(InteriorTint::wine), wine);

        QFile garbage(dir.filePath("InteriorMap1-brown.png"));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // The PNG signature is followed by junk, so the file is present and looks like a PNG but
        // cannot be decoded. The result must be null, as for a missing file.
        garbage.write("\x89PNG\r\n\x1a\nnot really");
        garbage.close();
        QVERIFY(!interiorTexture(InteriorTint::brown));
        QVERIFY(!interiorTexture(InteriorTint::original));

        QTemporaryDir other;
        // Same file name but a different size, so a width of 3 proves that the new folder was read
        // and the image cached for the old one was not handed out.
        writePng(other, "InteriorMap1-wine.png", filled(3, 1, qRgb(1, 2, 3)));
        setInteriorTextureDirectory(other.path());
        const auto otherWine = interiorTexture(InteriorTint::wine);
        QVERIFY(otherWine);
        QCOMPARE(otherWine->width, 3);
        QCOMPARE(wine->width, 2); // the earlier image stays valid for whoever holds it
    }

    // Several threads asking at once, starting with an empty cache, all get the
    // same image for a tint.
    void concurrentTextures()
    {
        QTemporaryDir dir;
        const std::vector<InteriorTint> tints{InteriorTint::cream, InteriorTint::wine, InteriorTint::brown,
                                              InteriorTint::obsidian};
        // Each tint gets its own shade of red, so the files differ in content as well as in name.
        for (const InteriorTint tint : tints)
            writePng(dir, "InteriorMap1-" + rawValue(tint) + ".png", filled(64, 64, qRgb(int(tint) * 40, 0, 0)));
        setInteriorTextureDirectory(dir.path());

        constexpr int threadCount = 8;
        // Each thread writes only to its own inner vector, and the outer one has its full size
        // before any thread starts, so no lock is needed here.
        std::vector<std::vector<std::shared_ptr<const GltfImage>>> seen(threadCount);
        // Holds all threads back until the last one has started, so that their first requests meet
        // an empty cache together.
        std::latch start(threadCount);
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t) {
            // The index is captured by value because the loop goes on changing it while the
            // threads run.
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                // Each thread starts at a different place in the list, for example thread 5 at
                // index 5 % 4 = 1. With eight threads and four tints, two threads begin with the
                // same tint, which makes a double load likely if loading were not guarded.
                for (int round = 0; round < 20; ++round) {
                    for (size_t i = 0; i < tints.size(); ++i)
                        seen[size_t(t)].push_back(interiorTexture(tints[(i + size_t(t)) % tints.size()]));
                }
            });
        }
        // All threads must have finished before their results are read; the checks then run in the
        // test's own thread.
        for (std::thread& thread : threads)
            thread.join();

        // Counts the different image objects by address. The results still hold their shared
        // pointers, so an address cannot be freed and used again by another image. Four tints must
        // give exactly four addresses, however many requests were made.
        std::map<const GltfImage*, int> uses;
        for (const auto& results : seen) {
            for (const auto& image : results) {
                QVERIFY(image);
                ++uses[image.get()];
            }
        }
        QCOMPARE(int(uses.size()), int(tints.size()));
        for (const InteriorTint tint : tints)
            QVERIFY(uses.count(interiorTexture(tint).get()));
    }

    // The textures built beside the programs: one per tint but the original,
    // with the panels of the car's own interior texture, in the tint's colour.
    void shippedTextures()
    {
        setInteriorTextureDirectory(QString());
        const GltfDocument car = standInCar();
        // Points into the images of the local document, so "car" must stay alive to the end of the
        // test.
        const GltfImage* layout = nullptr;
        for (const GltfMaterial& material : car.materials) {
            if (material.name == "interior_map_1")
                layout = &car.images.at(size_t(material.baseColorImage));
        }
        QVERIFY(layout);

        QVERIFY(!interiorTexture(InteriorTint::original));
        for (const InteriorTint tint : allCases<InteriorTint>()) {
            if (tint == InteriorTint::original)
                continue;
            const auto image = interiorTexture(tint);
            QVERIFY2(image, qPrintable(rawValue(tint)));
            QCOMPARE(image->width, layout->width);
            QCOMPARE(image->height, layout->height);
            const int pixels = image->width * image->height;
            // Takes red, green and blue only; alpha plays no part in the comparison.
            const auto at = [](const GltfImage& img, int i) { return img.rgba.mid(i * 4, 3); };
            // Two pixels agree in the tinted image exactly when they agree in the
            // car's own: each colour of the layout maps to one colour, no two to
            // the same.
            std::map<QByteArray, QByteArray> tintedOf, layoutOf;
            // emplace keeps the first value stored for a key. If a layout colour first seen with
            // one tinted colour turns up later with another, the stored value differs and the
            // check fails. The second map does the same in the other direction and so catches two
            // layout colours merging into one.
            for (int i = 0; i < pixels; ++i) {
                const QByteArray own = at(*layout, i), tinted = at(*image, i);
                QCOMPARE(tintedOf.emplace(own, tinted).first->second, tinted);
                QCOMPARE(layoutOf.emplace(tinted, own).first->second, own);
            }
            // Without this, a flat image made from a flat layout would pass the mapping check.
            QVERIFY(tintedOf.size() > 4);
            // Every pixel a shade of the tint: the three channels in the tint's proportions.
            const RgbColor tintColor = interiorMultiplyColor(tint);
            // The tint on the 0 to 255 scale of the image bytes. Red serves as the divisor below,
            // so a tint needs some red in it.
            const double reference[3] = {tintColor.red * 255, tintColor.green * 255, tintColor.blue * 255};
            for (int i = 0; i < pixels; ++i) {
                const QByteArray p = at(*image, i);
                // Red gives the shade, and the other two channels must follow from it. For the
                // cream (231, 220, 196), a red of 185 gives a shade of about 0.80, so green should
                // be near 176 and blue near 157. The allowance of 1.5 covers the rounding of the
                // channels to whole numbers.
                const double shade = quint8(p[0]) / reference[0];
                for (int c = 1; c < 3; ++c)
                    QVERIFY2(std::abs(quint8(p[c]) - shade * reference[c]) <= 1.5, qPrintable(rawValue(tint)));
                // The shade may not be brighter than the tint itself, nor so dark that the tint
                // could hardly be seen.
                QVERIFY(shade > 0.3 && shade <= 1.0);
            }
        }
    }

    // The plate atlas built beside the programs: 1024 x 1024, the sample plate
    // drawn mirrored in the first plate rectangle and upside down in the second,
    // so that read back the other way round both show it as it should read.
    void shippedPlateAtlas()
    {
        const QImage atlas(QCoreApplication::applicationDirPath() + "/resources/textures/TextureMapAtlas.png");
        // A file that cannot be loaded gives an empty image, so this check also stops the test
        // before any pixel is read.
        QCOMPARE(atlas.size(), QSize(1024, 1024));
        const Pixels plate = samplePlatePixels(722, 241);
        // Gives the plate's colour at a reading position, with u and v running from 0 to 1. The
        // clamp keeps a position of exactly 1 inside the picture: 722 becomes 721.
        const auto expected = [&](double u, double v) {
            const int x = std::clamp(int(u * 722), 0, 721), y = std::clamp(int(v * 241), 0, 240);
            const auto* p = reinterpret_cast<const quint8*>(plate.rgba.constData()) + (size_t(y) * 722 + size_t(x)) * 4;
            return qRgb(p[0], p[1], p[2]);
        };
        for (const auto& [rect, mirrored] :
             {std::pair{mirroredPlateRect(), true}, std::pair{flippedPlateRect(), false}}) {
            int mismatches = 0, samples = 0;
            // The edges, 0 and 1, are left out, so no sample falls on the border of the rectangle,
            // where a neighbouring part of the atlas could be hit.
            for (int j = 1; j < 20; ++j) {
                for (int i = 1; i < 60; ++i) {
                    const double u = i / 60.0, v = j / 20.0; // reading position on the plate
                    // Turns the reading position into an atlas position. In the mirrored rectangle
                    // only x runs backwards: u = 1/60, at the start of the plate, is looked up
                    // 59/60 of the way across. In the other rectangle only y runs backwards.
                    const double x = rect.x() + (mirrored ? 1 - u : u) * rect.width();
                    const double y = rect.y() + (mirrored ? v : 1 - v) * rect.height();
                    // Compares the full pixel value. qRgb gives full alpha, so the atlas has to be
                    // opaque here as well.
                    mismatches += atlas.pixel(int(x), int(y)) != expected(u, v);
                    ++samples;
                }
            }
            // There are 19 * 59 = 1121 samples, and 1121 / 30 is 37 in whole numbers, so up to 36
            // may differ. That leaves room for samples that land just across a colour edge, while
            // a plate drawn the wrong way round should exceed it.
            QVERIFY2(mismatches < samples / 30, qPrintable(QString::number(mismatches)));
        }
    }

    // Classifying fresh copies of the same material gives equal results, the
    // shipped interior image included, and leaves the loaded material alone.
    void freshCopiesAgree()
    {
        setInteriorTextureDirectory(QString());
        struct Choice {
            RgbColor paint;
            InteriorTint interior;
            RimColor rim;
            CaliperColor caliper;
        };
        const std::vector<ModelMaterial> uses = standInMaterials();
        // The choices cover two interior tints that have a texture of their own and the original,
        // which has none; the check after the inner loop depends on that mix.
        for (const Choice& choice :
             {Choice{pearlWhite, InteriorTint::cream, RimColor::gunmetal, CaliperColor::red},
              Choice{silverPaint, InteriorTint::original, RimColor::silver, CaliperColor::original},
              Choice{emerald, InteriorTint::wine, RimColor::obsidian, CaliperColor::blue}}) {
            bool tintedInterior = false;
            for (const ModelMaterial& use : uses) {
                const SceneMaterial loaded = use.material;
                SceneMaterial first = loaded, second = loaded;
                const bool firstPaint = classifyMaterial(first, use.nodeName, choice.paint, choice.interior, choice.rim,
                                                         choice.caliper, 0.92);
                const bool secondPaint = classifyMaterial(second, use.nodeName, choice.paint, choice.interior,
                                                          choice.rim, choice.caliper, 0.92);
                QCOMPARE(firstPaint, secondPaint);
                QVERIFY2(first == second, qPrintable(use.nodeName));
                QVERIFY(loaded == use.material);
                // Glass and rims drop their texture, which also makes the pointer differ, so only
                // a texture that is present and different counts as a swapped interior.
                tintedInterior |= first.diffuseTexture && first.diffuseTexture != loaded.diffuseTexture;
            }
            // A tint must have swapped the texture of at least one part, and the original must
            // have swapped none.
            QCOMPARE(tintedInterior, choice.interior != InteriorTint::original);
        }
    }

    // The stand-in car is test equipment for the scenes: it must reach every
    // rule, and both branches of each rule that treats textures differently.
    void standInCarCoversEveryRule()
    {
        // Holds each kind together with whether the material had a texture, so the two branches of
        // a rule count separately.
        std::set<std::pair<MaterialKind, bool>> reached;
        bool interiorMap = false;
        for (const ModelMaterial& use : standInMaterials()) {
            const MaterialKind kind = materialKind(use.nodeName, use.material.name);
            const bool textured = diffuseIsTexture(use.material);
            reached.insert({kind, textured});
            interiorMap |= kind == MaterialKind::Interior && textured && use.material.name == "interior_map_1";
        }
        const auto reachedKind = [&](MaterialKind kind) {
            return reached.count({kind, false}) || reached.count({kind, true});
        };
        for (const MaterialKind kind :
             {MaterialKind::Glass, MaterialKind::Caliper, MaterialKind::Tyre, MaterialKind::Rim, MaterialKind::Trim,
              MaterialKind::Interior, MaterialKind::Lamp, MaterialKind::BodyPaint, MaterialKind::Other})
            QVERIFY2(reachedKind(kind), QByteArray::number(int(kind)));
        // These kinds treat plain and textured materials differently, so the car needs both forms
        // of each.
        for (const MaterialKind kind : {MaterialKind::Caliper, MaterialKind::Tyre, MaterialKind::Trim,
                                        MaterialKind::Interior, MaterialKind::BodyPaint}) {
            QVERIFY2(reached.count({kind, false}), QByteArray("plain ") + QByteArray::number(int(kind)));
            QVERIFY2(reached.count({kind, true}), QByteArray("textured ") + QByteArray::number(int(kind)));
        }
        // For these kinds the textured form is the one required: glass and rims must drop the
        // texture, and lamps must keep it.
        for (const MaterialKind kind : {MaterialKind::Glass, MaterialKind::Rim, MaterialKind::Lamp})
            QVERIFY2(reached.count({kind, true}), QByteArray("textured ") + QByteArray::number(int(kind)));
        // Only a textured material of this name takes the tint's own texture, so without one that
        // path would not be reached in any scene using the car.
        QVERIFY(interiorMap);
    }

    // The stand-in's parts land in the rows meant for them, although several
    // cabin words hold others ("trim" holds "rim", "card" and "carpet" hold
    // "car", a steering wheel holds "wheel").
    void standInPartsLandInTheirRows_data()
    {
        // The rows give only the node name; the material name comes from the car. Several rows
        // depend on it: "dashboard" and "caliper_rr" hold no rule word themselves, so renaming a
        // material in the car generator can break them.
        QTest::addColumn<QString>("node");
        QTest::addColumn<MaterialKind>("kind");
        QTest::newRow("dashboard") << "dashboard" << MaterialKind::Interior;
        QTest::newRow("seats") << "seats" << MaterialKind::Interior;
        QTest::newRow("steering wheel") << "steer_interior" << MaterialKind::Interior;
        QTest::newRow("door card") << "rf_door_map_inner" << MaterialKind::Interior;
        QTest::newRow("load space") << "trunk_houbeixiang" << MaterialKind::Interior;
        QTest::newRow("floor and console") << "interior_floor" << MaterialKind::Interior;
        QTest::newRow("headliner") << "roof_lining" << MaterialKind::Other;
        QTest::newRow("screens") << "dash_screens" << MaterialKind::Other;
        QTest::newRow("vents") << "dash_vents" << MaterialKind::Trim;
        QTest::newRow("door frame") << "lr_door_frame_plastic" << MaterialKind::Trim;
        QTest::newRow("door skin") << "lr_door_cheqi" << MaterialKind::BodyPaint;
        QTest::newRow("tailgate") << "trunk_cheqi" << MaterialKind::BodyPaint;
        QTest::newRow("hood") << "yinqinggai_panel" << MaterialKind::BodyPaint;
        QTest::newRow("mirror housing") << "lf_door_daochejing" << MaterialKind::BodyPaint;
        // The node name holds "door", a body paint word, so the material name has to supply a
        // glass word, which wins because glass is asked first.
        QTest::newRow("mirror face") << "lf_door_daochejing_jingzi" << MaterialKind::Glass;
        QTest::newRow("side window") << "rr_door_glass" << MaterialKind::Glass;
        QTest::newRow("sunroof") << "car_body_top_glass" << MaterialKind::Glass;
        QTest::newRow("tyre") << "wheel_tyre_rl" << MaterialKind::Tyre;
        QTest::newRow("rim") << "wheel_rim_rl" << MaterialKind::Rim;
        QTest::newRow("centre cap") << "wheel_cap_fr" << MaterialKind::Rim;
        QTest::newRow("brake disc") << "rotor_fl" << MaterialKind::Other;
        QTest::newRow("caliper") << "caliper_rr" << MaterialKind::Caliper;
        QTest::newRow("head lamp") << "qiandadeng_headlight_map_c" << MaterialKind::Lamp;
        QTest::newRow("black parts") << "car_body_black_plastic" << MaterialKind::Trim;
        QTest::newRow("tail lamp") << "weideng_map_c_bar" << MaterialKind::Lamp;
        QTest::newRow("plate") << "chepai_rear" << MaterialKind::Other;
    }
    void standInPartsLandInTheirRows()
    {
        QFETCH(QString, node);
        QFETCH(MaterialKind, kind);
        // Static, so the car is built and read once and then shared by all the rows.
        static const std::vector<ModelMaterial> uses = standInMaterials();
        // Finds the first use with this node name. If a node has several primitives, only the
        // material of the first one is checked.
        const auto use =
            std::find_if(uses.begin(), uses.end(), [&](const ModelMaterial& m) { return m.nodeName == node; });
        QVERIFY2(use != uses.end(), qPrintable(node));
        QCOMPARE(materialKind(use->nodeName, use->material.name), kind);
    }
};

// Creates a QCoreApplication without a window system, which is enough for QImage and for
// applicationDirPath(). The moc output is included below because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestCarMaterials)
#include "test_carmaterials.moc"
