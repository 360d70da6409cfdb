#include "keychain/keychain.h"

#include <QMutex>

#include <libsecret/secret.h>

#include <memory>

namespace {

const SecretSchema* schema()
{
    static const SecretSchema s = [] {
        SecretSchema x{};
        x.name = "com.kavo5512.tovrencar.Password";
        x.flags = SECRET_SCHEMA_NONE;
        x.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        x.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        x.attributes[2] = {"scope", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return x;
    }();
    return &s;
}

QMutex scopeMutex;
QString currentScope = QStringLiteral("user");

struct HashTableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;
using Value = std::unique_ptr<SecretValue, ValueUnref>;

// Owns the GError a call may set.
class Error {
public:
    Error() = default;
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    GError** out() { return &m_error; }
    explicit operator bool() const { return m_error != nullptr; }
    ~Error()
    {
        if (m_error)
            g_error_free(m_error);
    }

private:
    GError* m_error = nullptr;
};

Attributes attributes(const QString& service, const QString& account)
{
    Attributes a(g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free));
    g_hash_table_insert(a.get(), const_cast<char*>("service"), g_strdup(service.toUtf8().constData()));
    g_hash_table_insert(a.get(), const_cast<char*>("account"), g_strdup(account.toUtf8().constData()));
    g_hash_table_insert(a.get(), const_cast<char*>("scope"), g_strdup(Keychain::scope().toUtf8().constData()));
    return a;
}

} // namespace

namespace Keychain {

Status save(const QString& service, const QString& account, const QByteArray& data)
{
    const Attributes attrs = attributes(service, account);
    const QByteArray label = (service + QLatin1Char(' ') + account).toUtf8();
    const Value value(secret_value_new(data.constData(), data.size(), "application/octet-stream"));
    Error error;
    // Items whose attributes match are updated in place rather than duplicated.
    const gboolean ok = secret_password_storev_binary_sync(schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                                           label.constData(), value.get(), nullptr, error.out());
    return ok && !error ? Status::Ok : Status::Failed;
}

std::optional<QByteArray> load(const QString& service, const QString& account)
{
    const Attributes attrs = attributes(service, account);
    Error error;
    const Value value(secret_password_lookupv_binary_sync(schema(), attrs.get(), nullptr, error.out()));
    if (!value || error)
        return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return QByteArray(bytes, qsizetype(length));
}

Status remove(const QString& service, const QString& account)
{
    const Attributes attrs = attributes(service, account);
    Error error;
    const gboolean deleted = secret_password_clearv_sync(schema(), attrs.get(), nullptr, error.out());
    if (error)
        return Status::Failed;
    return deleted ? Status::Ok : Status::NotFound;
}

void setScope(const QString& scope)
{
    QMutexLocker lock(&scopeMutex);
    currentScope = scope;
}

QString scope()
{
    QMutexLocker lock(&scopeMutex);
    return currentScope;
}

} // namespace Keychain
