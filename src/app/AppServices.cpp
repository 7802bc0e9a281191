/*
 * Builds and wires every long-lived service of the application. open() opens the store first and
 * only then makes Services, whose member initializers construct each service in declaration order,
 * passing earlier members by reference into later ones. The constructor body then connects signals
 * between services and registers URL handlers with the router. AppServices holds Services through
 * d; its accessors return references into it, and the bundle methods gather several of them for a
 * window or page. Destruction saves the store, after which the members are destroyed in reverse
 * declaration order.
 */
#include "app/AppServices.h"

#include "account/AccountEndpoints.h"
#include "account/AccountService.h"
#include "account/QuilletCloud.h"
#include "account/TessraOAuth.h"
#include "app/AppConfig.h"
#include "app/AppNotices.h"
#include "app/AppQuit.h"
#include "app/AppState.h"
#include "app/CalendarEventLinks.h"
#include "app/CalendarHooks.h"
#include "app/EventLinks.h"
#include "app/HomeServices.h"
#include "app/LaunchHousekeeping.h"
#include "app/OnboardingServices.h"
#include "app/RecordingActions.h"
#include "app/SettingsServices.h"
#include "app/WindowServices.h"
#include "archive/ArchiveQueue.h"
#include "archive/ArchiveRemovals.h"
#include "archive/ArchiveStart.h"
#include "archive/MeetingArchiver.h"
#include "archive/MeetingImporter.h"
#include "audio/DualStreamMixer.h"
#include "audio/MicRecorder.h"
#include "audio/SystemAudioRecorder.h"
#include "calendar/AutoStartScheduler.h"
#include "calendar/CalendarService.h"
#include "calendar/GoogleCalendarAPI.h"
#include "calendar/GoogleCalendarService.h"
#include "calendar/GoogleOAuth.h"
#include "calendar/MeetingFactory.h"
#include "calendar/MeetingReminders.h"
#include "chat/MeetingChatService.h"
#include "chat/ModelContextBox.h"
#include "library/MeetingSearchIndex.h"
#include "platform/Clock.h"
#include "platform/CuePlayer.h"
#include "platform/DesktopSettingsOpener.h"
#include "platform/DesktopUrlOpener.h"
#include "platform/GnomeSettingsOpener.h"
#include "platform/LibsecretStore.h"
#include "platform/MicrophonePermission.h"
#include "platform/NotificationCenter.h"
#include "platform/Scheduler.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"
#include "platform/UrlOpener.h"
#include "platform/UrlRouter.h"
#include "platform/calendar/CalendarStore.h"
#include "platform/calendar/EdsCalendarStore.h"
#include "platform/pulse/PulseCuePlayer.h"
#include "platform/pulse/PulseMicrophonePermission.h"
#include "recording/RecordingController.h"
#include "storage/Meeting.h"
#include "storage/ModelContext.h"
#include "storage/QuilletStore.h"
#include "storage/SaveHealth.h"
#include "summary/MeetingSummarizer.h"
#include "system/Keychain.h"
#include "system/SoundFeedback.h"
#include "system/UpdateChecker.h"

#include <QNetworkAccessManager>
#include <QPointer>

QString AppConfig::defaultStoreFile()
{
    return QuilletStore::storeFilePath();
}

QString AppConfig::defaultImportFolder()
{
    return MeetingImporter::archiveFolder();
}

namespace {
// A desktop service: the stand-in the config names, else the real one, owned here.
template <typename Service> struct Chosen
{
    // Null when the Config supplied the instance, in which case nothing here owns it.
    std::unique_ptr<Service> owned;
    // Always points at the instance to use, whether supplied or held by owned, so the accessors
    // can dereference it without checking.
    Service* service = nullptr;
};

// Real must be default-constructible and convert to Service. The raw pointer is taken before the
// move, and moving a unique_ptr leaves the object's address unchanged, so service stays valid.
template <typename Real, typename Service> Chosen<Service> realUnless(Service* standIn)
{
    if (standIn)
        return { nullptr, standIn };
    auto real = std::make_unique<Real>();
    Service* service = real.get();
    return { std::move(real), service };
}
} // namespace

// Members are constructed in declaration order and destroyed in reverse, so a member may take
// references only to members declared above it. Reordering them can hand a service an object that
// has not been built yet, or one that has already been destroyed.
struct AppServices::Services
{
    Services(const Config& config, std::unique_ptr<ModelContext> store);

    // A copy of the Config is kept because launch() reads importFolder after open() has returned.
    const Config m_config;
    // Refers to the Config's clock or to Clock::system(). The referenced object must outlive these
    // services.
    const Clock& m_clock;
    Scheduler& m_scheduler;
    Chosen<SecretStore> m_secretStore;
    Chosen<UrlOpener> m_urlOpener;
    Chosen<MicrophonePermission> m_microphonePermission;
    Chosen<CuePlayer> m_cuePlayer;
    Chosen<NotificationServer> m_notificationServer;
    Chosen<CalendarStore> m_calendarStore;
    Chosen<DesktopSettingsOpener> m_desktopSettings;

    Settings m_settings;
    std::unique_ptr<ModelContext> m_store;
    // The sidebar search's copy of the store's texts; goes before the store it reads.
    std::unique_ptr<MeetingSearchIndex> m_searchIndex;
    MarkdownArchiver m_archiver;
    // Destroyed before the archiver, to which it hands its pending writes.
    ArchiveQueue m_archiveQueue;
    ArchiveRemovals m_archiveRemovals;
    SaveHealth m_saveHealth;
    AppQuit m_quit;
    Keychain m_keychain;
    // Declared before every service that is given it (cloud, both OAuth flows, account, update
    // checker and Google API), so it is destroyed after all of them.
    QNetworkAccessManager m_network;
    // Its handlers, set in the constructor body, capture this.
    UrlRouter m_router;
    QuilletCloud m_cloud;
    TessraOAuth m_oauth;
    AccountService m_account;
    UpdateChecker m_updateChecker;
    NotificationCenter m_notifications;
    MicRecorder m_microphone;
    SystemAudioRecorder m_systemAudio;
    DualStreamMixer m_mixer;
    SoundFeedback m_sounds;
    MeetingSummarizer m_summarizer;
    // Needs the store, settings, account, mixer, permission, sounds, summarizer, opener and clock,
    // so it comes after all of them.
    RecordingController m_recordings;
    AppState m_appState;
    GoogleOAuth m_googleOAuth;
    GoogleCalendarAPI m_googleAPI;
    // The calendar service's Google source; its eventsOutdated() asks for a fetch again.
    GoogleCalendarService m_google;
    CalendarService m_calendar;
    // Built by a lambda rather than realUnless, because the real implementation needs m_calendar,
    // which is declared above it.
    Chosen<EventLinks> m_eventLinks;
    MeetingReminders m_reminders;
    AutoStartScheduler m_autoStart;
    Chosen<CalendarHooks> m_calendarHooks;
    LaunchHousekeeping m_housekeeping;
    // Made when a window first asks: actions need the GUI application.
    std::unique_ptr<RecordingActions> m_recordingActions;
    // Default-constructed, and needs no other service.
    AppNotices m_notices;
};

// On failure, the store's error is returned and no service is made. The constructor is private, so
// open() must use new rather than make_unique.
Result<std::unique_ptr<AppServices>, StoreError> AppServices::open(const Config& config)
{
    Result<std::unique_ptr<ModelContext>, StoreError> store = QuilletStore::open(config.storeFile);
    if (!store.ok())
        return store.error();
    return std::unique_ptr<AppServices>(new AppServices(std::make_unique<Services>(config, std::move(store).value())));
}

AppServices::AppServices(std::unique_ptr<Services> services)
    : d(std::move(services))
{ }

// The initializers follow the declaration order. The lambdas given to the update checker and the
// summarizer read m_urlOpener and m_account each time they run, not once here, so they always get
// the current opener and credentials.
AppServices::Services::Services(const Config& config, std::unique_ptr<ModelContext> store)
    : m_config(config)
    , m_clock(config.clock ? *config.clock : Clock::system())
    , m_scheduler(config.scheduler ? *config.scheduler : Scheduler::system())
    , m_secretStore(realUnless<LibsecretStore>(config.secretStore))
    , m_urlOpener(realUnless<DesktopUrlOpener>(config.urlOpener))
    , m_microphonePermission(realUnless<PulseMicrophonePermission>(config.microphonePermission))
    , m_cuePlayer(realUnless<PulseCuePlayer>(config.cuePlayer))
    , m_notificationServer(realUnless<DBusNotificationServer>(config.notificationServer))
    , m_calendarStore(realUnless<EdsCalendarStore>(config.calendarStore))
    , m_desktopSettings(realUnless<GnomeSettingsOpener>(config.desktopSettings))
    , m_settings(config.settingsFile)
    , m_store(std::move(store))
    , m_searchIndex(std::make_unique<MeetingSearchIndex>(*m_store))
    , m_archiver(config.archiveRoot, m_store->filePath())
    , m_archiveQueue(*m_store, m_archiver, m_scheduler)
    , m_archiveRemovals(m_archiver, *m_store)
    , m_saveHealth(*m_store, m_scheduler)
    , m_quit(*m_store, m_saveHealth)
    , m_keychain(*m_secretStore.service)
    , m_cloud(m_settings, m_network, config.endpoints.cloudBase)
    , m_oauth(m_network, *m_urlOpener.service, m_clock, config.endpoints.providerWeb)
    , m_account(m_keychain, m_settings, m_cloud, m_oauth, *m_urlOpener.service, m_network, m_clock, config.endpoints)
    , m_updateChecker(m_network, config.updateSite, UpdateChecker::applicationVersion(),
          [this](const QUrl& url) { return m_urlOpener.service->open(url); })
    , m_notifications(*m_notificationServer.service, m_clock, nullptr, config.notificationRecheckInterval)
    , m_mixer(m_microphone, m_systemAudio)
    , m_sounds(*m_cuePlayer.service)
    , m_summarizer([this] { return m_account.modelCredentials(); })
    , m_recordings({ *m_store, m_settings, RecordingController::ModelAccess::of(m_account), m_mixer,
          *m_microphonePermission.service, m_sounds, m_summarizer, *m_urlOpener.service, m_clock })
    , m_appState(m_recordings)
    , m_googleOAuth(m_network, *m_urlOpener.service, m_clock, config.google)
    , m_googleAPI(m_network, config.google.calendarBase)
    , m_google(m_googleOAuth, m_googleAPI, m_keychain, m_settings, m_clock)
    , m_calendar(*m_calendarStore.service, m_settings, m_clock, &m_google)
    , m_eventLinks([&]() -> Chosen<EventLinks> {
        // Same choice as realUnless: an instance from the Config is used as it is, and only
        // otherwise is one made and owned.
        if (config.eventLinks)
            return { nullptr, config.eventLinks };
        auto links = std::make_unique<CalendarEventLinks>(m_calendar);
        EventLinks* service = links.get();
        return { std::move(links), service };
    }())
    , m_reminders(m_notifications, m_calendar, m_settings, m_clock)
    , m_autoStart(m_recordings.autoStartRecorder(), m_notifications, m_clock, config.autoStartCheckInterval)
    , m_calendarHooks([&]() -> Chosen<CalendarHooks> {
        if (config.calendarHooks)
            return { nullptr, config.calendarHooks };
        // The real hooks take the calendar, reminders, auto-start scheduler and store, all of
        // which are declared above m_calendarHooks.
        auto hooks = std::make_unique<CalendarServiceHooks>(m_calendar, m_reminders, m_autoStart, *m_store);
        CalendarHooks* service = hooks.get();
        return { std::move(hooks), service };
    }())
    , m_housekeeping({ *m_store, m_appState, m_archiveQueue, *m_calendarHooks.service })
{
    // A reminder's "Open & record" reaches the recordings with the event's meeting; the window
    // follows them.
    const auto openAndRecord = [this](const CalendarHooks::EventMeeting& event) {
        m_recordings.openAndRecord(event.meeting, event.callLink);
    };
    // m_recordings is the context object, so the connection ends if the recordings are destroyed
    // before the hooks.
    QObject::connect(m_calendarHooks.service, &CalendarHooks::openAndRecordRequested, &m_recordings, openAndRecord);
    // The tray's recent list is fetched again at each stop.
    QObject::connect(&m_recordings, &RecordingController::isRecordingChanged, &m_appState, [this] {
        // Only the change to not recording triggers a refresh, so starting a recording does not
        // refetch the list.
        if (!m_recordings.isRecording())
            m_appState.refreshRecentMeetings(*m_store);
    });
    // Meetings linked to an event take its new title at each publication of the week.
    QObject::connect(m_calendarHooks.service, &CalendarHooks::eventsPublished, m_calendarHooks.service,
        [this] { m_calendarHooks.service->syncTitles(*m_store); });
    // Redirects for the provider sign-in go to m_oauth, and every other application URL goes to
    // the account service.
    m_router.setOAuthCallbackHandler([this](const QUrl& url) { m_oauth.handleRedirect(url); });
    m_router.setOpenUrlHandler([this](const QUrl& url) { m_account.handleOpenURL(url); });
    // The summary at a recording's stop is sent with the session of that moment.
    m_account.setRecordingCheck(
        [this] { return m_recordings.isRecording() || m_recordings.session().drainingRecordings() > 0; });
    // redirectSchemes gives no scheme or exactly one, so at most one Google redirect handler is
    // registered.
    for (const QString& scheme : redirectSchemes(config))
        m_router.addRedirectScheme(scheme, [this](const QUrl& url) { m_googleOAuth.handleRedirect(url); });
    // Each time Google marks its events outdated, the calendar fetches them again.
    QObject::connect(&m_google, &GoogleCalendarService::eventsOutdated, &m_calendar, &CalendarService::refreshGoogle);
    m_microphone.setCaptureEnabled(config.capture);
    m_systemAudio.setCaptureEnabled(config.capture);
    // Called last, once every service that observes the store has been made and connected.
    m_store->commitChangesEachTurn();
}

// The save runs in the body, so it happens before d and every service are destroyed.
AppServices::~AppServices()
{
    // Nothing typed is lost when the application closes between an edit and its commit. A
    // quit asked for has saved already, or the person chose to quit without (AppQuit); a
    // failure here is logged by the store.
    d->m_store->save();
}

void AppServices::saveBeforeEnd(bool untilArchived)
{
    // The store is saved first, so the flush hands the archive the newest content.
    d->m_store->save();
    d->m_archiveQueue.flush();
    if (untilArchived)
        d->m_archiver.idle().waitForFinished();
}

QStringList AppServices::redirectSchemes(const Config& config)
{
    // None without a client id: no sign-in could ever wait for a redirect.
    if (const std::optional<QString> google = config.google.redirectScheme())
        return { *google };
    return {};
}

// The archive starts before the calendar, and it takes the import folder from the copied Config.
void AppServices::launch()
{
    ArchiveStart::run(
        { *d->m_store, d->m_archiver, d->m_archiveQueue, d->m_archiveRemovals, d->m_clock, d->m_config.importFolder });
    d->m_calendar.start();
}

// Both calls only start their work, and neither waits for a reply.
void AppServices::runWindowTasks()
{
    d->m_account.refresh();
    d->m_updateChecker.check();
}

ModelContextBox AppServices::chatSaving()
{
    // The QPointer becomes null when the store is destroyed, so a box that outlives the services
    // then saves nothing instead of touching a destroyed store.
    return { [store = QPointer<ModelContext>(d->m_store.get())] {
        if (store)
            store->save();
    } };
}

QString AppServices::archiveRoot() const
{
    return d->m_archiver.archiveRoot();
}

std::unique_ptr<MeetingChatService> AppServices::makeChatService(QObject* parent)
{
    // Credentials are read from the account at each use, so a sign-in after the view opened
    // applies to its next question.
    return std::make_unique<MeetingChatService>(
        [this] { return d->m_account.modelCredentials(); }, d->m_settings, d->m_scheduler, parent);
}

WindowServices AppServices::windowServices()
{
    // The braced list must follow the member order of WindowServices.
    return { store(), saveHealth(), archiveQueue(), recordings(), recordingActions(), appState(), notices(),
        calendarHooks(), account(), microphonePermission(), desktopSettings(), homeServices(), settingsServices(),
        clock(), updateChecker(), searchIndex(), scheduler(), WorkspaceServices::of(*this) };
}

HomeServices AppServices::homeServices()
{
    GoogleCalendarService* google = &d->m_google;
    // The pointer is captured, so the Google connection starts only when the home page calls the
    // callback. The bundle must not outlive these services.
    return { store(), clock(), calendar(), urlOpener(), &MeetingFactory::noteForEvent, [google] { google->connect(); },
        d->m_googleOAuth.config().clientID };
}

SettingsServices AppServices::settingsServices()
{
    return { settings(), account(), microphonePermission(), desktopSettings(), reminders(), calendar(), google(),
        googleAPI(), d->m_googleOAuth.config().clientID };
}

OnboardingServices AppServices::onboardingServices()
{
    return { account(), settings(), microphonePermission(), systemAudio(), urlOpener(), archiveRoot(),
        desktopSettings() };
}

// Each accessor returns a reference into d; those backed by a Chosen dereference its service
// pointer.
const Clock& AppServices::clock() const
{
    return d->m_clock;
}
Settings& AppServices::settings()
{
    return d->m_settings;
}
ModelContext& AppServices::store()
{
    return *d->m_store;
}
MeetingArchiver& AppServices::archiver()
{
    return d->m_archiver;
}
MeetingSearchIndex& AppServices::searchIndex()
{
    return *d->m_searchIndex;
}
ArchiveQueue& AppServices::archiveQueue()
{
    return d->m_archiveQueue;
}
SaveHealth& AppServices::saveHealth()
{
    return d->m_saveHealth;
}
AppQuit& AppServices::quit()
{
    return d->m_quit;
}
Scheduler& AppServices::scheduler()
{
    return d->m_scheduler;
}
EventLinks& AppServices::eventLinks()
{
    return *d->m_eventLinks.service;
}
Keychain& AppServices::keychain()
{
    return d->m_keychain;
}
QNetworkAccessManager& AppServices::network()
{
    return d->m_network;
}
UrlOpener& AppServices::urlOpener()
{
    return *d->m_urlOpener.service;
}
DesktopSettingsOpener& AppServices::desktopSettings()
{
    return *d->m_desktopSettings.service;
}
UrlRouter& AppServices::router()
{
    return d->m_router;
}
QuilletCloud& AppServices::cloud()
{
    return d->m_cloud;
}
AccountService& AppServices::account()
{
    return d->m_account;
}
UpdateChecker& AppServices::updateChecker()
{
    return d->m_updateChecker;
}
NotificationCenter& AppServices::notifications()
{
    return d->m_notifications;
}
MicrophonePermission& AppServices::microphonePermission()
{
    return *d->m_microphonePermission.service;
}
MicRecorder& AppServices::microphone()
{
    return d->m_microphone;
}
SystemAudioRecorder& AppServices::systemAudio()
{
    return d->m_systemAudio;
}
DualStreamMixer& AppServices::mixer()
{
    return d->m_mixer;
}
MeetingSummarizer& AppServices::summarizer()
{
    return d->m_summarizer;
}
GoogleOAuth& AppServices::googleOAuth()
{
    return d->m_googleOAuth;
}
const GoogleCalendarAPI& AppServices::googleAPI() const
{
    return d->m_googleAPI;
}
GoogleCalendarService& AppServices::google()
{
    return d->m_google;
}
CalendarService& AppServices::calendar()
{
    return d->m_calendar;
}
AppState& AppServices::appState()
{
    return d->m_appState;
}
AppNotices& AppServices::notices()
{
    return d->m_notices;
}
CalendarHooks& AppServices::calendarHooks()
{
    return *d->m_calendarHooks.service;
}
MeetingReminders& AppServices::reminders()
{
    return d->m_reminders;
}
RecordingController& AppServices::recordings()
{
    return d->m_recordings;
}

RecordingActions& AppServices::recordingActions()
{
    // Made on the first call, and the same instance is returned afterwards, because actions need
    // the GUI application to exist.
    if (!d->m_recordingActions)
        d->m_recordingActions = std::make_unique<RecordingActions>(d->m_recordings);
    return *d->m_recordingActions;
}

LaunchHousekeeping& AppServices::housekeeping()
{
    return d->m_housekeeping;
}
