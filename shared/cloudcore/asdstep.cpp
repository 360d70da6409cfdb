// The control-PIN service's request; apart from answers.cpp, whose readers the
// fuzz targets instrument (the instrumentation does not take coroutines).
#include "cloudcore/answers.h"

#include "cloudcore/channelforms.h"
#include "cloudcore/constants.h"

QCoro::Task<QJsonValue> postAsdStep(QString sdkToken, QString asdId, QString path, std::optional<QString> extra,
                                    ParamList pairs, QString step, CancellationToken cancel)
{
    const HeaderSet headers = asdRequestHeaders(sdkToken, asdId, extra);
    const HTTPResult result = co_await performHTTPRequest(constants::asdBaseURL() + path, QStringLiteral("POST"),
                                                          headers, orderedJSONBody(pairs), std::move(cancel));
    co_return asdAnswerData(path, result, step);
}
