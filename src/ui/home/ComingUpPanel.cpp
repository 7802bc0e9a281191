/*
 * The home page's "Coming up" panel shows one of two parts at a time: a card that asks for
 * calendar access or says there are no accounts, or a list with a hero card for the next meeting
 * and day groups below it. evaluate() picks the part from the calendar service's authorization and
 * events, and it runs again on every calendar signal and on every minute tick while the panel is
 * shown. showCard and showList remember what they last set (m_card, m_cardGoogle, m_agenda,
 * m_listShown) and skip the rebuild when nothing changed. A chosen event goes through noteForEvent
 * to a Meeting, which is handed to the open action.
 */
#include "ui/home/ComingUpPanel.h"

#include "calendar/JoinCall.h"
#include "library/ComingUpText.h"
#include "library/MinuteTicker.h"
#include "platform/Clock.h"
#include "platform/UrlOpener.h"
#include "ui/design/Alert.h"
#include "ui/design/EditorialLabel.h"
#include "ui/design/EnterKey.h"
#include "ui/design/Quillet.h"
#include "ui/design/ToneLabel.h"
#include "ui/home/ComingUpParts.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

using EventInfo = CalendarService::EventInfo;
using namespace ComingUp;

namespace {

QFont headingFont()
{
    return Quillet::font(19, QFont::Medium, Quillet::Design::serif);
}

} // namespace

// The ticker is created here but started only in showEvent. The constructor ends with one
// evaluate() so the right part shows before any signal arrives.
ComingUpPanel::ComingUpPanel(const HomeServices& services, OpenAction onOpen, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
    , m_onOpen(std::move(onOpen))
    , m_ticker(new MinuteTicker(services.clock, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_cardPart = new QWidget(this);
    auto* card = new QVBoxLayout(m_cardPart);
    card->setContentsMargins(0, 0, 0, 0);
    card->setSpacing(8);
    // Each part carries its own heading, since only one part is ever visible.
    card->addWidget(new ToneLabel(tr("Coming up"), headingFont(), Quillet::Tone::primary, m_cardPart));
    m_cardMessage = new ToneLabel({}, Quillet::caption(), Quillet::Tone::secondary, m_cardPart);
    m_cardMessage->setWordWrap(true);
    card->addWidget(m_cardMessage);
    m_cardProblem = new ToneLabel({}, Quillet::caption(), Quillet::Tone::accent, m_cardPart);
    m_cardProblem->setWordWrap(true);
    // Starts hidden: showAccessProblem shows it only on the connect card.
    m_cardProblem->hide();
    card->addWidget(m_cardProblem);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_cardButton = new QPushButton(m_cardPart);
    m_googleButton = new QPushButton(tr("Connect Google Calendar"), m_cardPart);
    // Both buttons share a font and Enter handling. Whether each one shows is decided in showCard.
    for (QPushButton* button : { m_cardButton, m_googleButton }) {
        button->setFont(Quillet::font(11));
        EnterKey::pressesButton(*button);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    card->addLayout(buttons);
    layout->addWidget(m_cardPart);

    m_listPart = new QWidget(this);
    m_listLayout = new QVBoxLayout(m_listPart);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(12);
    m_listLayout->addWidget(new ToneLabel(tr("Coming up"), headingFont(), Quillet::Tone::primary, m_listPart));
    m_nothing
        = new ToneLabel(tr("No meetings in the next 7 days"), Quillet::body(), Quillet::Tone::secondary, m_listPart);
    m_listLayout->addWidget(m_nothing);
    // Record opens the shown event with recording asked for. Join does nothing unless the event
    // has a conference link, and a failure's reason comes back to showJoinFailure.
    m_hero = new HeroCard([this] { openEvent(m_hero->shownEvent(), true); },
        [this] {
            if (const std::optional<QUrl> link = m_hero->shownEvent().conferenceURL)
                joinCall(m_services.urlOpener, *link, this, [this](const QString& why) { showJoinFailure(why); });
        },
        m_listPart);
    m_listLayout->addWidget(m_hero);
    m_days = new DayList(m_listPart);
    m_listLayout->addWidget(m_days);
    connect(m_days, &DayList::chosen, this, [this](const EventInfo& event) { openEvent(event, false); });
    m_hidden = new ToneLabel({}, Quillet::caption(), Quillet::Tone::tertiary, m_listPart);
    m_listLayout->addWidget(m_hidden);
    layout->addWidget(m_listPart);

    // One button serves every card, so the click checks which card is up: only the connect card
    // requests access.
    connect(m_cardButton, &QPushButton::clicked, this, [this] {
        if (m_card == Card::connect)
            m_services.calendar.requestAccess();
    });
    // connectGoogle may be empty, and the click then does nothing.
    connect(m_googleButton, &QPushButton::clicked, this, [this] {
        if (m_services.connectGoogle)
            m_services.connectGoogle();
    });
    CalendarService* calendar = &m_services.calendar;
    connect(calendar, &CalendarService::authorizationChanged, this, &ComingUpPanel::evaluate);
    connect(calendar, &CalendarService::eventsChanged, this, &ComingUpPanel::evaluate);
    connect(calendar, &CalendarService::skippedEventsChanged, this, &ComingUpPanel::evaluate);
    connect(m_ticker, &MinuteTicker::tick, this, &ComingUpPanel::evaluate);
    evaluate();
}

ComingUpPanel::~ComingUpPanel() = default;

bool ComingUpPanel::isTicking() const
{
    return m_ticker->isRunning();
}

// Only minute ticks stop while the panel is hidden. Calendar signals still evaluate it.
void ComingUpPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_ticker->start();
}

void ComingUpPanel::hideEvent(QHideEvent* event)
{
    m_ticker->stop();
    QWidget::hideEvent(event);
}

void ComingUpPanel::evaluate()
{
    // Counted on every run, whichever part the run ends with.
    ++m_evaluations;
    const CalendarService& calendar = m_services.calendar;
    const CalendarService::Authorization authorization = calendar.authorization();
    const QList<EventInfo> events = calendar.events();
    // Events known without desktop access (from Google) are listed all the same.
    if (authorization == CalendarService::Authorization::Granted || !events.isEmpty()) {
        showList(ComingUpAgenda::evaluate(events, calendar.skippedEvents(), m_services.clock.now()));
        return;
    }
    // With no events and no access granted: NoAccounts gets its own card, and NotRequested gets
    // the connect card. Granted has already returned above.
    switch (authorization) {
    case CalendarService::Authorization::NoAccounts:
        showCard(Card::noAccounts);
        break;
    case CalendarService::Authorization::NotRequested:
    case CalendarService::Authorization::Granted:
        showCard(Card::connect);
        break;
    }
    // Runs after every card choice, even when showCard returned early, so the problem text follows
    // the service on each evaluation.
    showAccessProblem();
}

void ComingUpPanel::showCard(Card card)
{
    // The parts switch before the early return, so after the list the same card still comes back.
    // Clearing m_listShown makes the next showList rebuild in full.
    m_listShown = false;
    m_listPart->hide();
    m_cardPart->show();
    const bool google = !m_services.googleClientId.isEmpty();
    // Texts are set only when the card, or the Google button's presence, changed. For example, a
    // minute tick that keeps the noAccounts card with the same client id changes nothing.
    if (card == m_card && google == m_cardGoogle)
        return;
    m_card = card;
    m_cardGoogle = google;
    switch (card) {
    case Card::noAccounts:
        // "Below" is the Google button, there only when a Google client is built in.
        m_cardMessage->setText(google
                ? tr("No calendar accounts on this computer \u2014 or connect Google below.")
                : tr("No calendar accounts on this computer. Add accounts in Settings > Online Accounts."));
        break;
    case Card::connect:
        m_cardMessage->setText(tr("See your week's meetings here \u2014 and record any of them in one click."));
        m_cardButton->setText(tr("Connect your calendar"));
        break;
    case Card::none:
        break;
    }
    // On noAccounts the button keeps its old text but is hidden.
    m_cardButton->setVisible(card == Card::connect);
    m_googleButton->setVisible(google);
}

void ComingUpPanel::showAccessProblem()
{
    const std::optional<QString> problem = m_services.calendar.accessProblem();
    // The problem line belongs to the connect card only. On any other card it is cleared and
    // hidden.
    const bool shown = m_card == Card::connect && problem.has_value();
    m_cardProblem->setText(shown ? *problem : QString());
    m_cardProblem->setVisible(shown);
}

void ComingUpPanel::showList(const ComingUpAgenda& agenda)
{
    // Resetting m_card makes the next showCard, for any card, set its texts again.
    m_card = Card::none;
    m_cardPart->hide();
    m_listPart->show();
    // An identical agenda, as on most minute ticks, redraws nothing.
    if (m_listShown && agenda == m_agenda)
        return;
    // DayList::setGroups drops a press in progress and resets the accessible rows, so it runs only
    // when the groups differ or the list is newly shown.
    const bool groupsChanged = !m_listShown || agenda.groups != m_agenda.groups;
    m_agenda = agenda;
    m_listShown = true;

    m_nothing->setVisible(agenda.upcoming.isEmpty());
    // With no hero, the card is hidden and keeps its last event.
    if (agenda.hero)
        m_hero->set(*agenda.hero, agenda.heroRunning, agenda.heroStatus);
    m_hero->setVisible(agenda.hero.has_value());
    if (groupsChanged) {
        m_days->setGroups(m_agenda.groups);
        m_days->setVisible(!m_agenda.groups.isEmpty());
    }
    // When hiddenCount gives no text, the label is emptied and hidden.
    const std::optional<QString> hidden = ComingUpText::hiddenCount(agenda.hiddenCount);
    m_hidden->setText(hidden.value_or(QString()));
    m_hidden->setVisible(hidden.has_value());
}

void ComingUpPanel::openEvent(const CalendarService::EventInfo& event, bool record)
{
    // Nothing opens without the noteForEvent service, or when it returns no meeting, or when there
    // is no open action.
    if (!m_services.noteForEvent)
        return;
    const EventInfo chosen = event; // the row or card that holds it may go with what follows
    Meeting* meeting = m_services.noteForEvent(chosen, m_services.store);
    if (meeting && m_onOpen)
        m_onOpen(meeting, record);
}

void ComingUpPanel::showJoinFailure(const QString& why)
{
    // Only one join alert is kept: the previous one is deleted later, before the new one opens.
    if (m_joinAlert)
        m_joinAlert->deleteLater();
    m_joinAlert = openAlert(this, tr("Couldn't join"), why);
}

// These readers answer empty or null whenever their part or widget is hidden, so a caller sees
// only what is on screen. groupTitles instead reads the agenda that showList last kept.
QString ComingUpPanel::cardMessage() const
{
    return m_cardPart->isHidden() ? QString() : m_cardMessage->text();
}

QPushButton* ComingUpPanel::cardButton() const
{
    return m_cardPart->isHidden() || m_cardButton->isHidden() ? nullptr : m_cardButton;
}

QPushButton* ComingUpPanel::googleButton() const
{
    return m_cardPart->isHidden() || m_googleButton->isHidden() ? nullptr : m_googleButton;
}

bool ComingUpPanel::showsNothingThisWeek() const
{
    return !m_listPart->isHidden() && !m_nothing->isHidden();
}

HeroCard* ComingUpPanel::hero() const
{
    return m_listPart->isHidden() || m_hero->isHidden() ? nullptr : m_hero;
}

QStringList ComingUpPanel::groupTitles() const
{
    QStringList titles;
    if (m_listShown) {
        for (const ComingUpAgenda::DayGroup& group : m_agenda.groups)
            titles.append(group.title);
    }
    return titles;
}

QString ComingUpPanel::hiddenCountText() const
{
    return m_listPart->isHidden() || m_hidden->isHidden() ? QString() : m_hidden->text();
}
