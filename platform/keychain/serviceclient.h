#pragma once

// The keychain's client of the Secret Service on its own thread (secretservice.h): the
// class and what its parts share. Every member but post() and the counters is used on
// that thread only.

#include "keychain/glibflow.h"
#include "keychain/secretservice.h"

#include <QPromise>

#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <map>
#include <set>
#include <vector>

namespace Keychain::detail {

using Clock = std::chrono::steady_clock;

inline constexpr char kName[] = "org.freedesktop.secrets";
inline constexpr char kServicePath[] = "/org/freedesktop/secrets";
inline constexpr char kServiceInterface[] = "org.freedesktop.Secret.Service";
inline constexpr char kCollectionInterface[] = "org.freedesktop.Secret.Collection";
inline constexpr char kItemInterface[] = "org.freedesktop.Secret.Item";
inline constexpr char kPromptInterface[] = "org.freedesktop.Secret.Prompt";
inline constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";
inline constexpr char kIsLocked[] = "org.freedesktop.Secret.Error.IsLocked";
inline constexpr char kNoSession[] = "org.freedesktop.Secret.Error.NoSession";
inline constexpr char kNoSuchObject[] = "org.freedesktop.Secret.Error.NoSuchObject";
inline constexpr char kUnknownObject[] = "org.freedesktop.DBus.Error.UnknownObject";
inline constexpr char kNoPrompt[] = "/";
// The schema name every item carries, as the items stored so far do; searches match
// without it.
inline constexpr char kSchemaName[] = "com.kavo5512.tovrencar.Password";

// A D-Bus object path's text; the paths of an "ao"; an "ao" of paths (floating).
QByteArray pathOf(GVariant* objectPath);
std::vector<QByteArray> pathsOf(GVariant* array);
GVariant* pathArray(const std::vector<QByteArray>& paths);
// An item's attributes as an "a{ss}" (floating), with the schema name when asked.
GVariant* attributesOf(const ItemKey& item, bool withSchema);

// The client's side on its own thread.
class ServiceClient {
public:
    ServiceClient();

    // Runs `f` on the client's thread. Any thread.
    void post(std::function<void()> f);

    void start(std::shared_ptr<Call> call);
    void drop(const std::shared_ptr<Call>& call);
    void startBackground(const ItemKey& item, const QByteArray& data, CurrentValue current,
                         std::shared_ptr<QPromise<Outcome>> promise);
    void closeBy(Clock::time_point by);

    // Calls handed over and not yet ended, the client's own included. Any thread.
    void enter();
    void leave();
    bool waitIdle(Clock::time_point until);

private:
    // A call under way: what it waits for, so that it can be given up.
    struct Running {
        std::shared_ptr<Call> call;
        GCancellable* cancellable = g_cancellable_new();
        Timer bound;
        // A wait that is no D-Bus call (the service's opening, the owner's answer).
        std::shared_ptr<Answer<bool>> waiting;
        bool forOwner = false;
        ~Running() { g_object_unref(cancellable); }
    };
    struct Found {
        std::vector<QByteArray> unlocked;
        std::vector<QByteArray> locked;
    };
    // A prompt of the service that calls wait for: its Completed signal answers them.
    struct PromptState {
        guint subscription = 0;
        bool shown = false;
        std::vector<std::shared_ptr<Answer<bool>>> waiters;
    };
    struct Known {
        QByteArray value;
        QByteArray path;
    };
    struct Background {
        std::vector<std::shared_ptr<QPromise<Outcome>>> running;
        std::optional<QByteArray> waitingData;
        CurrentValue waitingCurrent;
        std::vector<std::shared_ptr<QPromise<Outcome>>> waiting;
        // Other calls of the item, made once its writes are done.
        std::vector<std::shared_ptr<Call>> after;
    };

    Flow run(std::shared_ptr<Call> call);
    Task<Read<QByteArray>> read(Running& r);
    Task<Outcome> save(Running& r);
    Task<Outcome> remove(Running& r);
    Task<bool> ready(Running& r);
    Task<std::optional<Found>> search(Running& r);
    // The default collection's path is known, and there is one.
    Task<bool> defaultCollection(Running& r);
    // Asks the service for a default collection, which it makes once the owner has
    // chosen its password; whether it did.
    Task<bool> createDefaultCollection(Running& r);
    Task<bool> collectionLocked(Running& r);
    Task<bool> unlock(Running& r, std::vector<QByteArray> objects);
    Task<bool> ownerAnswers(Running& r, QByteArray prompt);
    Flow open();
    void adoptBus(GDBusConnection* bus);
    void busClosed();
    void finishBackground(const ItemKey& item, Outcome outcome);

    // The call's time with the service from now: callTimeout(), or less as the program ends.
    void startBound(Running& r);
    void giveUp(Running& r);
    void giveUpAll(bool ownersOnly);
    // The service went away, or its bus: everything learned of it is forgotten and every
    // call under way ends.
    void serviceGone();
    void forgetPrompt(const QByteArray& path, bool answer);
    void onSignal(const char* path, const char* interface, const char* member, GVariant* parameters);
    void onNameOwner(const char* owner);

    GMainContext* m_context;
    std::set<Running*> m_running;

    GDBusConnection* m_bus = nullptr;
    guint m_watch = 0;
    std::vector<guint> m_subscriptions;
    QByteArray m_owner;
    SecretService* m_service = nullptr;
    bool m_opening = false;
    // Openings started so far: one that is no longer the last has been given up.
    quint64 m_openings = 0;
    GCancellable* m_openCancellable = nullptr;
    std::vector<std::shared_ptr<Answer<bool>>> m_openWaiters;
    // The default collection's path: empty until read, "/" when there is none.
    QByteArray m_collection;
    std::optional<bool> m_locked;
    std::map<QByteArray, PromptState> m_prompts;
    QByteArray m_unlockPrompt;
    // What each item held when this program last wrote or read it, and writes under way.
    std::map<ItemKey, Known> m_known;
    std::map<ItemKey, int> m_writing;
    std::map<ItemKey, Background> m_background;
    std::optional<Clock::time_point> m_closingBy;
    Timer m_closing;

    mutable std::mutex m_mutex;
    std::condition_variable m_idleCondition;
    int m_active = 0;
};

} // namespace Keychain::detail
