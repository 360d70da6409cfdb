// The calls of items, on the client's thread: a read, a save and a removal, each made
// again after the owner has unlocked the keyring, and the search they share.

#include "keychain/serviceclient.h"

#include <algorithm>
#include <utility>

namespace Keychain::detail {

// Reads, writes and deletes secrets through the D-Bus Secret Service, in coroutines that may find
// the members changed after a wait. A read, save or removal makes up to three attempts, each
// beginning with ready, and starts over after an unlock or, where it handles them, a lost session
// or a vanished path. m_service, m_collection and m_locked hold what is known of the service;
// m_known holds an item's last value and path, which lets a save that may not ask skip the bus. A
// failed search gives nullopt, while one without a match gives two empty lists.
Task<std::optional<ServiceClient::Found>> ServiceClient::search(Running& r)
{
    DbusCall searching(m_bus, kName, kServicePath, kServiceInterface, "SearchItems",
                       g_variant_new("(@a{ss})", attributesOf(r.call->item, false)), G_VARIANT_TYPE("(aoao)"),
                       r.cancellable);
    const Reply reply = co_await searching;
    if (!reply || r.call->ended())
        co_return std::nullopt;
    Found found;
    GVariant* unlocked = g_variant_get_child_value(reply.value(), 0);
    GVariant* locked = g_variant_get_child_value(reply.value(), 1);
    found.unlocked = pathsOf(unlocked);
    found.locked = pathsOf(locked);
    g_variant_unref(unlocked);
    g_variant_unref(locked);
    co_return found;
}

// Takes the first unlocked match and turns to the locked ones only when there is none. With a
// single locked item, attempt 0 unlocks it, attempt 1 finds and reads it, and one attempt is left
// for a lost session or an item that went.
Task<Read<QByteArray>> ServiceClient::read(Running& r)
{
    // Again after an unlock, or when the item went between the search and the read.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Task<bool> opening = ready(r);
        if (!co_await opening)
            co_return Read<QByteArray>::failed();
        Task<std::optional<Found>> searching = search(r);
        const std::optional<Found> found = co_await searching;
        if (!found)
            co_return Read<QByteArray>::failed();
        // m_service can have become null while the search waited, and the session path below is
        // taken from it.
        if (!m_service)
            continue;
        if (!found->unlocked.empty()) {
            const QByteArray path = found->unlocked.front();
            const QByteArray session(secret_service_get_session_dbus_path(m_service));
            DbusCall getting(m_bus, kName, kServicePath, kServiceInterface, "GetSecrets",
                             g_variant_new("(@aoo)", pathArray({path}), session.constData()),
                             G_VARIANT_TYPE("(a{o(oayays)})"), r.cancellable);
            const Reply reply = co_await getting;
            if (r.call->ended())
                co_return Read<QByteArray>::failed();
            if (!reply) {
                // The session the secret was to be encoded for is unknown to the service. Dropping
                // m_service sends the next attempt through ready without it; the null test keeps a
                // reference that was given up during the wait from being released again.
                if (reply.failedWith(kNoSession) && m_service) {
                    g_object_unref(m_service);
                    m_service = nullptr;
                    continue;
                }
                co_return Read<QByteArray>::failed();
            }
            GVariant* secrets = g_variant_get_child_value(reply.value(), 0);
            // The lookup returns a reference of its own, so the dictionary can be released before
            // the secret is decoded. A path the reply does not hold gives null.
            GVariant* secret = g_variant_lookup_value(secrets, path.constData(), G_VARIANT_TYPE("(oayays)"));
            g_variant_unref(secrets);
            if (!secret || !m_service) {
                if (secret)
                    g_variant_unref(secret);
                continue; // gone, or locked, since the search: the next search tells
            }
            SecretValue* value = secret_service_decode_dbus_secret(m_service, secret);
            g_variant_unref(secret);
            if (!value)
                co_return Read<QByteArray>::failed();
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            // Copies the bytes, which belong to value and go with its last reference.
            QByteArray data(bytes, qsizetype(length));
            secret_value_unref(value);
            m_known[r.call->item] = {data, path};
            co_return Read<QByteArray>::found(std::move(data));
        }
        // With no match in either list the item is absent, so the remembered value goes too.
        // Otherwise a later save of the same value that may not ask would be skipped as already
        // stored.
        if (found->locked.empty()) {
            m_known.erase(r.call->item);
            co_return Read<QByteArray>::none();
        }
        // The item exists but stays locked: this is a failure, not none, so the caller is not told
        // that it is absent.
        if (r.call->prompt == Prompt::never)
            co_return Read<QByteArray>::failed();
        Task<bool> unlocking = unlock(r, found->locked);
        if (!co_await unlocking)
            co_return Read<QByteArray>::failed();
    }
    co_return Read<QByteArray>::failed();
}

// m_collection has three states: empty while the alias is unread, kNoPrompt when the alias names
// no collection, otherwise the collection's path. After a false, save looks at it again: kNoPrompt
// lets it create a collection, empty means that the alias could not be read.
Task<bool> ServiceClient::defaultCollection(Running& r)
{
    if (!m_collection.isEmpty())
        co_return m_collection != kNoPrompt;
    DbusCall alias(m_bus, kName, kServicePath, kServiceInterface, "ReadAlias", g_variant_new("(s)", "default"),
                   G_VARIANT_TYPE("(o)"), r.cancellable);
    const Reply reply = co_await alias;
    // An answer that comes after the call ended or the service was dropped is not remembered, so
    // the alias is read afresh next time.
    if (!reply || r.call->ended() || !m_service)
        co_return false;
    GVariant* path = g_variant_get_child_value(reply.value(), 0);
    m_collection = pathOf(path);
    g_variant_unref(path);
    co_return m_collection != kNoPrompt;
}

// Gives true once the collection exists. It leaves m_collection alone; save empties that
// afterwards, so that the new path is learnt through the alias.
Task<bool> ServiceClient::createDefaultCollection(Running& r)
{
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                          g_variant_new_string("Default keyring"));
    DbusCall creating(m_bus, kName, kServicePath, kServiceInterface, "CreateCollection",
                      g_variant_new("(a{sv}s)", &properties, "default"), G_VARIANT_TYPE("(oo)"), r.cancellable);
    const Reply reply = co_await creating;
    if (!reply || r.call->ended())
        co_return false;
    GVariant* prompt = g_variant_get_child_value(reply.value(), 1);
    const QByteArray promptPath = pathOf(prompt);
    g_variant_unref(prompt);
    // kNoPrompt in the second place of the reply means the collection was made at once; another
    // path is a prompt the owner has to answer first.
    if (promptPath == kNoPrompt)
        co_return true;
    Task<bool> answering = ownerAnswers(r, promptPath);
    co_return co_await answering;
}

// Refreshes m_locked from the service. A failed call answers true but leaves m_locked as it was,
// so the silent save is left out and the next one asks again.
Task<bool> ServiceClient::collectionLocked(Running& r)
{
    DbusCall asking(m_bus, kName, m_collection.constData(), kPropertiesInterface, "Get",
                    g_variant_new("(ss)", kCollectionInterface, "Locked"), G_VARIANT_TYPE("(v)"), r.cancellable);
    const Reply reply = co_await asking;
    if (!reply)
        co_return true;
    GVariant* boxed = g_variant_get_child_value(reply.value(), 0);
    // The property is boxed in a variant of its own and has to be unwrapped before its type can be
    // tested. A value that is not a boolean counts as not locked.
    GVariant* locked = g_variant_get_variant(boxed);
    m_locked = g_variant_is_of_type(locked, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(locked);
    g_variant_unref(locked);
    g_variant_unref(boxed);
    co_return *m_locked;
}

// Outcome::found means the value is stored, written now or known to be there already. Only a save
// that may not ask relies on m_known; one that may ask writes even an unchanged value.
Task<Outcome> ServiceClient::save(Running& r)
{
    const ItemKey& item = r.call->item;
    const bool mayAsk = r.call->prompt == Prompt::allowed;
    const auto holdsAlready = [this, &item](const QByteArray& data) {
        const auto known = m_known.find(item);
        return known != m_known.end() && known->second.value == data;
    };
    if (!mayAsk && holdsAlready(r.call->value()))
        co_return Outcome::found;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Task<bool> opening = ready(r);
        if (!co_await opening)
            co_return Outcome::failed;
        Task<bool> finding = defaultCollection(r);
        if (!co_await finding) {
            // A keyring without a default collection (nothing stored yet on a new desktop):
            // the owner's write makes one, which the service asks the owner's password for.
            if (!mayAsk || m_collection != kNoPrompt || r.call->ended())
                co_return Outcome::failed;
            Task<bool> creating = createDefaultCollection(r);
            if (!co_await creating)
                co_return Outcome::failed;
            // Left at kNoPrompt, defaultCollection would report no collection again without
            // asking. Emptied, it makes the next attempt read the alias.
            m_collection.clear();
            continue;
        }
        // While the collection is locked a write that must not ask is left out; the lock is
        // asked for only when it was last seen locked, so that it is not left out for ever
        // should a change of it have gone unseen.
        if (!mayAsk && m_locked.value_or(false)) {
            // An unknown lock does not lead here: the write is simply tried, and a refusal then
            // sets m_locked.
            Task<bool> asking = collectionLocked(r);
            if (co_await asking || r.call->ended())
                co_return Outcome::failed;
            // The encoding below needs m_service, and nothing is awaited between this test and
            // that use.
            if (!m_service)
                continue;
        }
        // The value as it stands now, for a copy of another store.
        const QByteArray data = r.call->value();
        // Tested a second time because the value or m_known can have changed during the waits
        // above.
        if (!mayAsk && holdsAlready(data))
            co_return Outcome::found;
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        // Service "mail" and account "anna" give the label "mail anna".
        const QByteArray label = (item.service + QLatin1Char(' ') + item.account).toUtf8();
        g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label",
                              g_variant_new_string(label.constData()));
        g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes", attributesOf(item, true));
        SecretValue* value = secret_value_new(data.constData(), data.size(), "application/octet-stream");
        GVariant* secret = secret_service_encode_dbus_secret(m_service, value);
        secret_value_unref(value);
        if (!secret) {
            // On the normal path g_variant_new takes over the builder's contents; here they are
            // still held and have to be freed.
            g_variant_builder_clear(&properties);
            co_return Outcome::failed;
        }
        // A copy, as m_collection can change during the wait, and an unlock has to name the
        // collection that refused the write.
        const QByteArray collection = m_collection;
        // Counts the writes under way for the item. Two overlapping saves take it to 2, and the
        // entry goes only when the second reply brings it to 0. It is counted down before the
        // outcome is looked at, so a failed write is counted off too.
        ++m_writing[item];
        // TRUE asks the service to replace an item with the same attributes instead of adding
        // another beside it.
        DbusCall creating(m_bus, kName, collection.constData(), kCollectionInterface, "CreateItem",
                          g_variant_new("(a{sv}@(oayays)b)", &properties, secret, TRUE), G_VARIANT_TYPE("(oo)"),
                          r.cancellable);
        const Reply reply = co_await creating;
        if (--m_writing[item] == 0)
            m_writing.erase(item);
        if (r.call->ended())
            co_return Outcome::failed;
        if (!reply) {
            if (reply.failedWith(kIsLocked)) {
                // Remembered so that the next save that may not ask queries the lock before it
                // tries to write.
                m_locked = true;
                if (!mayAsk)
                    co_return Outcome::failed;
                Task<bool> unlocking = unlock(r, {collection});
                if (!co_await unlocking)
                    co_return Outcome::failed;
                continue;
            }
            if (reply.failedWith(kNoSession) && m_service) {
                g_object_unref(m_service);
                m_service = nullptr;
                continue;
            }
            if (reply.failedWith(kUnknownObject)) {
                // The collection the alias named has gone: the alias is read again.
                m_collection.clear();
                continue;
            }
            co_return Outcome::failed;
        }
        GVariant* created = g_variant_get_child_value(reply.value(), 0);
        GVariant* prompt = g_variant_get_child_value(reply.value(), 1);
        const QByteArray path = pathOf(created);
        const QByteArray promptPath = pathOf(prompt);
        g_variant_unref(created);
        g_variant_unref(prompt);
        // With a prompt pending the item is not yet stored, so a save that may not ask reports
        // failure.
        if (promptPath != kNoPrompt) {
            if (!mayAsk)
                co_return Outcome::failed;
            Task<bool> answering = ownerAnswers(r, promptPath);
            if (!co_await answering)
                co_return Outcome::failed;
        }
        // A write that went through shows that the collection is open.
        m_locked = false;
        // Keeps the bytes that were sent, not r.call->value(), which can have changed during the
        // wait; remembering the newer value would make its own save look done.
        m_known[item] = {data, path};
        co_return Outcome::found;
    }
    co_return Outcome::failed;
}

// Deletes every match, not just the first. Where asking is allowed, locked matches are unlocked
// first and the search repeated, so that they come back among the unlocked paths.
Task<Outcome> ServiceClient::remove(Running& r)
{
    const bool mayAsk = r.call->prompt == Prompt::allowed;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Task<bool> opening = ready(r);
        if (!co_await opening)
            co_return Outcome::failed;
        Task<std::optional<Found>> searching = search(r);
        const std::optional<Found> found = co_await searching;
        if (!found)
            co_return Outcome::failed;
        if (!found->locked.empty() && mayAsk) {
            Task<bool> unlocking = unlock(r, found->locked);
            if (!co_await unlocking)
                co_return Outcome::failed;
            continue;
        }
        // Forgotten before the first deletion, so that even a removal that breaks off halfway
        // leaves no remembered value to make a later save be skipped.
        m_known.erase(r.call->item);
        bool removed = false;
        // Locked matches get this far only when asking is not allowed. The unlocked ones are still
        // deleted, but the result will be a failure.
        bool left = !found->locked.empty();
        for (const QByteArray& path : found->unlocked) {
            DbusCall deleting(m_bus, kName, path.constData(), kItemInterface, "Delete", nullptr, G_VARIANT_TYPE("(o)"),
                              r.cancellable);
            const Reply reply = co_await deleting;
            if (r.call->ended())
                co_return Outcome::failed;
            if (!reply) {
                // One that went meanwhile is no longer there.
                if (!reply.failedWith(kNoSuchObject) && !reply.failedWith(kUnknownObject))
                    left = true;
                continue;
            }
            GVariant* prompt = g_variant_get_child_value(reply.value(), 0);
            const QByteArray promptPath = pathOf(prompt);
            g_variant_unref(prompt);
            if (promptPath == kNoPrompt) {
                removed = true;
            } else if (mayAsk) {
                Task<bool> answering = ownerAnswers(r, promptPath);
                const bool answered = co_await answering;
                // A prompt that is not answered with consent marks the item as left, and the loop
                // goes on to the remaining paths.
                removed = removed || answered;
                left = left || !answered;
            } else {
                left = true;
            }
        }
        // Anything left outweighs what was removed: two items deleted and one still locked give
        // failed. If the matches all vanished by themselves, both flags are false and the result
        // is none.
        co_return left ? Outcome::failed : removed ? Outcome::found : Outcome::none;
    }
    co_return Outcome::failed;
}

} // namespace Keychain::detail
