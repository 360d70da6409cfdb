#pragma once

#include "widgetdata/widgetdata.h"

#include <QDateTime>
#include <QObject>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace WidgetCarClient {
struct Creds;
}

// The one timeline of every widget window: the entry they all draw, made anew on
// each reload.
//
// Before it reads the entry from storage, a reload may bring the stored snapshot up
// to date: when no widget command is running, none finished in the last 30 s, the
// snapshot is missing or at least 20 s old, and credentials are shared, it fetches
// the status with the widget car client and stores it as the snapshot. It waits for
// the fetch at most 9 s; a slower fetch goes on and stores its snapshot later, unless
// a newer one was stored meanwhile, and the entry goes out with what storage holds.
// A reload while a timeline is being made, or while a fetch still runs, joins it:
// the status is never fetched twice at once.
//
// Each timeline asks to be made again 1800 s on; the reload signals of the session
// bus (ReloadAllTimelines, and ReloadTimelines of the widget's kind, from any sender)
// ask for one at once. Waits go through Clock::current(). Main thread.
class WidgetTimeline : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds freshFor{20};
    static constexpr std::chrono::seconds quietAfterAction{30};
    static constexpr std::chrono::seconds refreshLimit{9};
    static constexpr std::chrono::seconds reloadInterval{1800};

    explicit WidgetTimeline(QObject* parent = nullptr);
    ~WidgetTimeline() override;

    // What the windows draw: the placeholder until the first timeline is made.
    const WidgetData::Entry& entry() const { return m_entry; }
    // When the current timeline asks to be made again; invalid before the first.
    QDateTime reloadDate() const { return m_reloadDate; }
    // Whether a timeline is being made.
    bool isMaking() const { return m_making; }
    // Whether a status fetch is under way; it may outlive the wait of its timeline.
    bool isFetching() const { return m_fetch != nullptr; }

    // Follows the reload signals on the session bus; false when there is no bus or
    // they cannot be followed.
    bool listen();

public slots:
    // Makes a new timeline, or joins the one being made.
    void reload();

signals:
    // A new timeline's entry is there (also when it equals the last one).
    void entryChanged();

private slots:
    void onReloadTimelines(const QString& kind);

private:
    struct Wait;

    QCoro::Task<> makeTimeline();
    // Whether a refresh is due: no command busy or just done, and no fresh snapshot.
    bool refreshDue() const;
    std::shared_ptr<Wait> startFetch(WidgetCarClient::Creds creds);
    QCoro::Task<> runFetch(WidgetCarClient::Creds creds, std::shared_ptr<Wait> fetch);
    void publish();
    QCoro::Task<> reloadLater(std::shared_ptr<Wait> schedule);

    WidgetData::Entry m_entry;
    QDateTime m_reloadDate;
    bool m_making = false;
    std::shared_ptr<Wait> m_fetch; // the fetch under way
    std::shared_ptr<Wait> m_schedule; // the wait for the next reload
};
