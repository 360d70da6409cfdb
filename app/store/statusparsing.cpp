/*
 * Gives a JSON status value as text, with a dash for an empty result.
 */
#include "store/statusparsing.h"

#include "cloudcore/requestutils.h"

QString statusValueText(const QJsonValue& value)
{
    const QString text = responseStringValue(value);
    return text.isEmpty() ? QStringLiteral("-") : text;
}
