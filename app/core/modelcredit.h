#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

// The credit of the car model in use, as the cloud profile gives it: the model-cache
// sheet's summary line, the licence sheet's lines and the profile page's line under 关于.
// Every page that names the model's origin reads it here. QML reaches it as the
// singleton `ModelCredit` of Tovren.Core.
class ModelCredit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // Empty texts are lines the pages leave out. The source's and the licence's texts
    // read as empty without their addresses: a link nobody can follow is not shown.
    Q_PROPERTY(QString summary READ summary CONSTANT)
    Q_PROPERTY(QString intro READ intro CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString author READ author CONSTANT)
    Q_PROPERTY(QString sourceText READ sourceText CONSTANT)
    Q_PROPERTY(QString sourceURL READ sourceURL CONSTANT)
    Q_PROPERTY(QString licenseName READ licenseName CONSTANT)
    Q_PROPERTY(QString licenseURL READ licenseURL CONSTANT)
    Q_PROPERTY(QString changes READ changes CONSTANT)
    // The profile page's short credit: the author and the licence's name, " · " between
    // ("本项目", "某作者 · CC BY 4.0"); "-" when the profile gives neither.
    Q_PROPERTY(QString shortLine READ shortLine CONSTANT)

public:
    // The credit's texts as a profile gives them.
    struct Texts {
        QString summary;
        QString intro;
        QString title;
        QString author;
        QString sourceText;
        QString sourceURL;
        QString licenseName;
        QString licenseURL;
        QString changes;
    };

    // The active cloud profile's credit.
    explicit ModelCredit(QObject* parent = nullptr);
    explicit ModelCredit(Texts texts, QObject* parent = nullptr);

    static Texts fromProfile();

    QString summary() const { return m_texts.summary; }
    QString intro() const { return m_texts.intro; }
    QString title() const { return m_texts.title; }
    QString author() const { return m_texts.author; }
    QString sourceText() const;
    QString sourceURL() const { return m_texts.sourceURL; }
    QString licenseName() const;
    QString licenseURL() const { return m_texts.licenseURL; }
    QString changes() const { return m_texts.changes; }
    QString shortLine() const;

    // A link of the licence sheet, handed to the desktop; an address that does not read
    // as one is dropped.
    Q_INVOKABLE static void openLink(const QString& address);

private:
    Texts m_texts;
};
