/*
 * Holds the credit texts as one copy, taken from the cloud profile or from the caller at
 * construction. The getters answer from that copy, and two of them hide a text whose address is
 * empty.
 */
#include "core/modelcredit.h"

#include "cloudcore/constants.h"

#include "openurl/openurl.h"

#include <QStringList>
#include <QUrl>

ModelCredit::ModelCredit(QObject* parent) : ModelCredit(fromProfile(), parent) { }

ModelCredit::ModelCredit(Texts texts, QObject* parent) : QObject(parent), m_texts(std::move(texts)) { }

ModelCredit::Texts ModelCredit::fromProfile()
{
    // Texts is filled by position, so this order must match its fields: all are QString, and a
    // swapped pair would still compile.
    return {constants::modelCreditSummary(),     constants::modelCreditIntro(),      constants::modelCreditTitle(),
            constants::modelCreditAuthor(),      constants::modelCreditSourceText(), constants::modelCreditSourceURL(),
            constants::modelCreditLicenseName(), constants::modelCreditLicenseURL(), constants::modelCreditChanges()};
}

QString ModelCredit::sourceText() const
{
    return m_texts.sourceURL.isEmpty() ? QString() : m_texts.sourceText;
}

QString ModelCredit::licenseName() const
{
    return m_texts.licenseURL.isEmpty() ? QString() : m_texts.licenseName;
}

QString ModelCredit::shortLine() const
{
    // Built from licenseName(), so a licence without an address drops out here too: author "A"
    // alone gives "A".
    QStringList parts;
    for (const QString& part : {author(), licenseName()})
        if (!part.isEmpty())
            parts << part;
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(" · "));
}

void ModelCredit::openLink(const QString& address)
{
    const QUrl url(address);
    if (url.isValid() && !url.isEmpty())
        openUrlOutside(url);
}
