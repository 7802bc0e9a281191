/*
 * Drives the onboarding guide through its six steps as a widget test, checking what each step
 * shows, what a screen reader is told, where keyboard focus lands and what each step does to
 * settings, the account, the keyring, the microphone permission and system-audio capture. Every
 * test builds an Onboarding fixture, which stubs the cloud replies, lets the test adjust the rig
 * before the view is made, and shows the view with short slides and a fake scheduler. reach()
 * walks to a step by clicking and waits for the slide to settle. Timed moves, such as the 600 ms
 * beat after a grant and the permission polling, run only when a test advances the scheduler. Each
 * *_data table feeds the test of the same name.
 */
#include "platform/Log.h"
#include "support/AccessibleNames.h"
#include "support/AccessibleTree.h"
#include "support/AppRig.h"
#include "support/FakeScheduler.h"
#include "support/TestMain.h"
#include "support/ViewProbe.h"
#include "ui/design/Quillet.h"
#include "ui/design/ThemeController.h"
#include "ui/onboarding/OnboardingView.h"
#include "ui/onboarding/StepLayout.h"
#include "ui/settings/ThemeTile.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>

using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;
using Step = OnboardingView::Step;
using Status = MicrophonePermission::Status;

namespace {

// Indexed by int(Step) in settled() and steps(), so the titles must stay in Step order from
// welcome to ready; kTold follows the same order.
const QStringList kTitles { "Meetings, remembered", "Your side of the conversation", "Everyone else, too", "Sign in",
    "Pick your light", "You're all set" };
// What a screen reader is told as each step comes, once.
const QStringList kTold {
    "Meetings, remembered. Step 1 of 6. Record anywhere. Live transcript while you talk, beautiful notes when you "
    "stop — Vietnamese, English, or both at once.",
    "Your side of the conversation. Step 2 of 6. Quillet listens through your microphone — so it can hear you.",
    "Everyone else, too. Step 3 of 6. System audio lets Quillet hear the other side of your calls — no bot ever joins "
    "a meeting.",
    "Sign in. Step 4 of 6. One tap with Google — or your email. Transcription is free every month, no API key.",
    "Pick your light. Step 5 of 6. Applies instantly — change it any time in Settings.",
    "You're all set. Step 6 of 6. Try it now — play any video and press Record. Quillet hears your computer.",
};

// The onboarding window's content over the application's services: the real account service
// against a fake cloud server and the real keyring, the fake microphone permission, and the
// real system-audio recorder, which reaches the sound server only in the probe's tests.
struct Onboarding
{
    // Declared before view, so the view is destroyed first (members go in reverse order) while the
    // rig whose services it was given still exists.
    std::unique_ptr<AppRig> rig;
    // Handed to the view by reference: nothing the view schedules runs until a test calls
    // advance().
    FakeScheduler scheduler;
    // Raised by the completion callback given to the view; completion() expects 0 until the last
    // button and 1 after it.
    int completions = 0;
    std::unique_ptr<OnboardingView> view;

    // capture is passed to AppRig; the probe tests pass true. ownKeyTheKeyringRefusesIsSaid passes
    // realKeyring false so it can make the secret store fail.
    explicit Onboarding(const std::function<void(AppRig&)>& setUp = {}, bool capture = false, bool realKeyring = true)
        : rig(std::make_unique<AppRig>(AppRig::Options { .capture = capture, .realKeyring = realKeyring }))
    {
        // Stub replies for the email sign-in: verify returns a session, and /v1/me returns the
        // address that signInThroughCard then expects to see.
        rig->cloud.on("POST", "/v1/auth/request", Reply::json(200, "{}"));
        rig->cloud.on("POST", "/v1/auth/verify",
            Reply::json(200, R"({"sessionToken":"s-1","userId":"u-1","email":"ann@example.com"})"));
        rig->cloud.on("GET", "/v1/me",
            Reply::json(200,
                R"({"userId":"u-1","email":"ann@example.com","emailOptIn":false,"usage":{"minutesUsed":1,)"
                R"("quotaMinutes":300,"resetsAt":1},"config":{"quotaMinutes":300,"analyticsEnabled":false,)"
                R"("analyticsFree":false}})"));
        // The rig is restarted only when setUp is given, so the default fixture keeps the rig as
        // first built.
        if (setUp) {
            setUp(*rig);
            (*rig).restart(); // the account reads the keychain when it is made
        }
        // The callback captures this, which stays valid because the view is a member and is
        // destroyed before the rest of the fixture.
        view = std::make_unique<OnboardingView>((*rig)->onboardingServices(), [this] { ++completions; }, scheduler);
        // 10 ms slides keep each step change short; settled() still allows up to 30 s.
        view->setTiming({ .transition = 10ms });
        view->show();
    }

    AppServices& services() { return **rig; }
    FakeMicrophonePermission& microphone() { return rig->microphonePermission; }

    // True once the step is the only one on show, in its place: every slide has ended.
    bool settled(Step step) const
    {
        // qWaitFor re-runs the check while processing events and returns false if it never holds
        // within 30000 ms.
        return QTest::qWaitFor(
            [&] {
                QStringList shown;
                // Each visible layout adds its title only when it sits at x 0, and an empty entry
                // otherwise. Mid-slide the list is, for example, { "", title } or has two entries,
                // so it equals the one expected title only after the slide ends.
                for (const StepLayout* layout : view->findChildren<StepLayout*>())
                    if (layout->isVisibleTo(view.get()))
                        shown.append(layout->x() == 0 ? layout->title() : QString());
                return shown == QStringList { kTitles[int(step)] } && view->step() == step;
            },
            30'000);
    }
    // Assumes findChildren returns the step layouts in Step order, so index int(step) is that
    // step's layout.
    StepLayout& stepView(Step step) const { return *view->findChildren<StepLayout*>().at(int(step)); }
    bool click(const QString& text) const { return ViewProbe::click(*view, text); }

    // Walks forward only: from welcome it presses "Get started", then "Skip" until the step is
    // reached. It returns false as soon as a needed button is not found, and true only when
    // settled() holds.
    bool reach(Step step)
    {
        if (view->step() == Step::welcome && step != Step::welcome && !click(QStringLiteral("Get started")))
            return false;
        // Relies on Step values rising in step order.
        while (view->step() < step)
            if (!click(QStringLiteral("Skip")))
                return false;
        return settled(step);
    }

    // How many progress dots are drawn in the accent colour.
    int litDots() const
    {
        // Renders the dots widget to an image so colours can be read off its pixels.
        const QImage dots = view->findChild<QWidget*>(QStringLiteral("progressDots"))->grab().toImage();
        int lit = 0;
        for (int dot = 0; dot < OnboardingView::kStepCount; ++dot) {
            // Samples one pixel per dot on the middle row at x = dot * 13 + 3 * devicePixelRatio;
            // for dot 2 at ratio 2 that is 26 + 6 = 32.
            const QColor centre = dots.pixelColor(int(dot * 13 + 3 * dots.devicePixelRatio()), dots.height() / 2);
            // A dot counts as lit when its red and green each lie within 8 of the accent's; blue
            // is not compared. The bool adds 0 or 1.
            lit += qAbs(centre.red() - Quillet::accent().red()) < 8
                && qAbs(centre.green() - Quillet::accent().green()) < 8;
        }
        return lit;
    }
};

// The names of the radio buttons a screen reader reads as checked, in their group's order.
QStringList checkedRadios(QWidget& view)
{
    // Walks the accessible tree from the view and collects the Name of each checked RadioButton,
    // so the result reads as the screen reader sees it.
    QStringList checked;
    AccessibleNames::walk(QAccessible::queryAccessibleInterface(&view), [&](QAccessibleInterface& face) {
        if (face.role() == QAccessible::RadioButton && face.state().checked)
            checked.append(face.text(QAccessible::Name));
    });
    return checked;
}

} // namespace

class TestOnboarding final : public QObject
{
    Q_OBJECT

private slots:
    // One row per step; back and skip hold the target step's index, e.g. the microphone row goes
    // back to 0 and skips to 2.
    void steps_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<int>("back"); // the step "Back" leads to, -1: not shown
        QTest::addColumn<int>("skip"); // the step "Skip" leads to, -1: not shown
        QTest::newRow("welcome") << Step::welcome << -1 << -1;
        QTest::newRow("microphone") << Step::microphone << 0 << 2;
        QTest::newRow("system audio") << Step::systemAudio << 1 << 3;
        QTest::newRow("sign-in") << Step::signIn << 2 << 4;
        QTest::newRow("theme") << Step::theme << 3 << 5;
        QTest::newRow("ready") << Step::ready << 4 << -1;
    }
    void steps()
    {
        QFETCH(Step, step);
        QFETCH(int, back);
        QFETCH(int, skip);
        // Each row runs twice, once pressing Back and once Skip, each time with a new Onboarding
        // so the first press cannot affect the second.
        for (const auto& [button, target] : { std::pair { "Back", back }, { "Skip", skip } }) {
            Onboarding onboarding;
            // Records announcements from here on; for welcome it must end up holding exactly the
            // first kTold entry.
            AccessibleTree::EventSpy reaching;
            QVERIFY(onboarding.reach(step));
            // Step n lights n + 1 dots, e.g. theme (index 4) lights 5.
            QCOMPARE(onboarding.litDots(), int(step) + 1);
            // What a screen reader finds: every control named, the message as text, the dots
            // as the step they light.
            QUILLET_VERIFY_ALL_NAMED(*onboarding.view);
            QAccessibleInterface* dots
                = QAccessible::queryAccessibleInterface(onboarding.view->findChild<QWidget*>("progressDots"));
            QCOMPARE(dots->text(QAccessible::Name), QStringLiteral("Step %1 of 6").arg(int(step) + 1));
            QCOMPARE(dots->role(), QAccessible::StaticText);
            const QStringList texts
                = AccessibleNames::namesWithRole(onboarding.stepView(step), QAccessible::StaticText);
            // Index 0 must be the title and index 1 the step's message; any further entries are
            // not checked.
            QVERIFY(texts.size() >= 2); // the title, the message, then the footer's own lines
            QCOMPARE(texts.first(), kTitles[int(step)]);
            QVERIFY(!texts.at(1).isEmpty());
            // The first step is said as the guide opens, as the others are as they come.
            if (step == Step::welcome)
                QTRY_COMPARE(reaching.announcements(), QStringList { kTold.first() });
            // -1 means the button must be absent, so click() has to fail.
            if (target < 0) {
                QVERIFY(!onboarding.click(QString::fromLatin1(button)));
                continue;
            }
            // Pressed from the keyboard: the step that comes is said with its number, once,
            // and the keyboard never stops on a control of the step that goes.
            onboarding.view->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(onboarding.view.get()));
            QAbstractButton* pressed = ViewProbe::button(*onboarding.view, QString::fromLatin1(button));
            pressed->setFocus(Qt::TabFocusReason);
            // Waits until the current step's announcement has ended the record, so the press
            // starts from a quiet state.
            if (step != Step::welcome) // what the last step said, once said
                QTRY_VERIFY(reaching.announcements().join(u' ').endsWith(kTold[int(step)]));
            // A new spy made just before the press, so only what the press causes is compared
            // below.
            AccessibleTree::EventSpy events;
            QTest::keyClick(pressed, Qt::Key_Space);
            QCoreApplication::processEvents();
            // While both steps are on screen a screen reader would read both around it.
            if (onboarding.stepView(step).isVisible())
                QCOMPARE(events.announcements(), QStringList());
            QVERIFY(onboarding.settled(Step(target)));
            QCOMPARE(onboarding.litDots(), target + 1);
            // Where Skip or Back goes with the step, the keyboard lands in the new step.
            const bool landsInStep = onboarding.stepView(Step(target)).isAncestorOf(QApplication::focusWidget());
            // Focus moves into the new step only when Back leads to welcome (target 0) or the
            // target is ready (5). For example, Skip from theme to ready lands in it, while Skip
            // from microphone to system audio does not.
            QCOMPARE(landsInStep, (target == 0 && QLatin1String(button) == "Back") || target == 5);
            QTRY_COMPARE(events.announcements(), QStringList { kTold[target] });
            // Scans every recorded event: a focus event on any widget inside the step being left
            // fails the test, naming the widget.
            for (const AccessibleTree::EventSpy::Event& told : AccessibleTree::EventSpy::events()) {
                auto* focused = qobject_cast<QWidget*>(told.object.data());
                QVERIFY2(told.type != QAccessible::Focus || !onboarding.stepView(step).isAncestorOf(focused),
                    qPrintable(told.name));
            }
            // Wherever focus ends up, it must be on a widget that is visible.
            QVERIFY(QApplication::focusWidget() && QApplication::focusWidget()->isVisible());
        }
    }

    void completion()
    {
        Onboarding onboarding;
        // The first step's button sits in the middle, like every other step's content.
        const QAbstractButton* start = ViewProbe::button(*onboarding.view, QStringLiteral("Get started"));
        QVERIFY(start);
        // The button's centre in the view's coordinates must be within 1 px of half the view's
        // width.
        const int centre = start->mapTo(onboarding.view.get(), start->rect().center()).x();
        QVERIFY2(std::abs(centre - onboarding.view->width() / 2) <= 1, qPrintable(QString::number(centre)));
        QVERIFY(onboarding.click(QStringLiteral("Get started")));
        // The completion flag is written as soon as "Get started" is clicked. Removing it below
        // lets the last check prove the final button writes it too.
        QVERIFY(onboarding.services().settings().get(SettingsKeys::onboardingCompleted));
        QVERIFY(onboarding.settled(Step::microphone));
        onboarding.services().settings().remove(SettingsKeys::onboardingCompleted);
        QVERIFY(onboarding.reach(Step::ready));
        // On a first run the archive folder is made first: the file manager has one to show.
        QVERIFY(!QFileInfo::exists(onboarding.rig->archiveRoot()));
        QVERIFY(onboarding.click(QStringLiteral("Open Archive Folder")));
        QVERIFY(QFileInfo(onboarding.rig->archiveRoot()).isDir());
        QCOMPARE(onboarding.rig->browser.opened, QList { QUrl::fromLocalFile(onboarding.rig->archiveRoot()) });
        // Opening the folder does not complete the guide; only the final button calls the
        // completion callback.
        QCOMPARE(onboarding.completions, 0);
        QVERIFY(onboarding.click(QStringLiteral("Start using Quillet")));
        QCOMPARE(onboarding.completions, 1);
        QVERIFY(onboarding.services().settings().get(SettingsKeys::onboardingCompleted));
    }

    void closingCallsNothing()
    {
        // An undetermined permission makes the view poll; the test checks that closing stops the
        // polling.
        Onboarding onboarding([](AppRig& o) { o.microphonePermission.setStatus(Status::NotDetermined); });
        QVERIFY(onboarding.view->isPolling());
        onboarding.view->close();
        QVERIFY(!onboarding.view->isPolling());
        // A grant after closing, even with 5 s of ticks, must not update the microphone step, call
        // completion or write the completion flag.
        onboarding.microphone().setStatus(Status::Authorized);
        onboarding.scheduler.advance(5s);
        QVERIFY(!ViewProbe::label(onboarding.stepView(Step::microphone), QStringLiteral("Granted")));
        QCOMPARE(onboarding.completions, 0);
        QVERIFY(!onboarding.services().settings().contains(SettingsKeys::onboardingCompleted));
    }

    void microphone_data()
    {
        QTest::addColumn<Status>("status");
        // answer is what the fake permission reports when asked; after is the step expected once
        // the 600 ms beat has passed.
        QTest::addColumn<bool>("answer"); // to "Allow microphone", when it is shown
        QTest::addColumn<QString>("face");
        QTest::addColumn<Step>("after"); // once the beat has passed
        // A permission already granted at the start shows Granted but does not move the guide on;
        // only a grant given when asked moves it to system audio.
        QTest::newRow("authorised at start") << Status::Authorized << true << "Granted" << Step::microphone;
        QTest::newRow("granted when asked") << Status::NotDetermined << true << "Granted" << Step::systemAudio;
        QTest::newRow("refused when asked") << Status::NotDetermined << false << "Open Settings" << Step::microphone;
        QTest::newRow("denied at start") << Status::Denied << true << "Open Settings" << Step::microphone;
    }
    void microphone()
    {
        QFETCH(Status, status);
        QFETCH(bool, answer);
        QFETCH(QString, face);
        QFETCH(Step, after);
        Onboarding onboarding([&](AppRig& o) {
            o.microphonePermission.setStatus(status);
            o.microphonePermission.setAnswer(answer);
        });
        QVERIFY(onboarding.reach(Step::microphone));
        // Only an undetermined status offers "Allow microphone", which is pressed by keyboard so
        // the focus check below applies.
        if (status == Status::NotDetermined) {
            QAbstractButton* allow = ViewProbe::button(*onboarding.view, QStringLiteral("Allow microphone"));
            QVERIFY(allow);
            allow->setFocus(Qt::TabFocusReason);
            QTest::keyClick(allow, Qt::Key_Space);
        }
        // face is either a label ("Granted") or a button ("Open Settings"), so any widget with
        // that text counts.
        QTRY_VERIFY(ViewProbe::find<QWidget>(*onboarding.view, face));
        // The answer takes the keyboard from the button that goes, to the way on it shows.
        if (status == Status::NotDetermined) {
            // After the answer, focus is on Continue for a grant, or on the Open Settings button
            // for a refusal.
            const auto* focused = qobject_cast<QAbstractButton*>(onboarding.view->window()->focusWidget());
            QVERIFY(focused);
            QCOMPARE(focused->text(), face == QLatin1String("Granted") ? QStringLiteral("Continue") : face);
        }
        // At 599 ms the step has not moved; the next 1 ms completes the 600 ms beat and the step
        // becomes after.
        onboarding.scheduler.advance(599ms);
        QCOMPARE(onboarding.view->step(), Step::microphone);
        onboarding.scheduler.advance(1ms);
        QCOMPARE(onboarding.view->step(), after);
        // A grant that did not move the flow on leaves a way on besides "Skip".
        if (face == QLatin1String("Granted") && after == Step::microphone) {
            QVERIFY(onboarding.click(QStringLiteral("Continue")));
            QVERIFY(onboarding.settled(Step::systemAudio));
        }
        // Both the refused and the denied rows show the no-microphone message, and Open Settings
        // must open the Microphone pane once.
        if (face == QLatin1String("Open Settings")) {
            QVERIFY(ViewProbe::label(*onboarding.view,
                QStringLiteral("No microphone found. Connect one, or turn it on in the sound settings.")));
            QVERIFY(onboarding.click(face));
            QCOMPARE(onboarding.rig->desktopSettings.opened, QList { DesktopSettingsOpener::Pane::Microphone });
        }
    }

    // The desktop's answer comes after the step shows: a missing microphone shows the way to
    // the settings, a found one goes on as a grant.
    void answerFoundLater()
    {
        // findStatus delivers the desktop's answer later. Denied swaps Allow for Open Settings,
        // and a later Authorized shows Granted and moves on after 600 ms, like a grant given when
        // asked.
        Onboarding onboarding([](AppRig& o) { o.microphonePermission.setStatus(Status::NotDetermined); });
        QVERIFY(onboarding.reach(Step::microphone));
        QVERIFY(ViewProbe::button(*onboarding.view, QStringLiteral("Allow microphone")));
        onboarding.microphone().findStatus(Status::Denied);
        QVERIFY(ViewProbe::button(*onboarding.view, QStringLiteral("Open Settings")));
        QVERIFY(!ViewProbe::button(*onboarding.view, QStringLiteral("Allow microphone")));
        onboarding.microphone().findStatus(Status::Authorized);
        QVERIFY(ViewProbe::label(*onboarding.view, QStringLiteral("Granted")));
        onboarding.scheduler.advance(600ms);
        QCOMPARE(onboarding.view->step(), Step::systemAudio);
    }

    void grantElsewhereIsSeenWithoutMoving()
    {
        // Starts denied, then the grant arrives while sign-in is shown. Within 1 s of ticks the
        // hidden microphone step shows Granted, yet 5 s later the guide is still on sign-in.
        Onboarding onboarding([](AppRig& o) { o.microphonePermission.setStatus(Status::Denied); });
        QVERIFY(onboarding.reach(Step::signIn));
        onboarding.microphone().setStatus(Status::Authorized);
        onboarding.scheduler.advance(1s);
        QVERIFY(ViewProbe::label(onboarding.stepView(Step::microphone), QStringLiteral("Granted")));
        onboarding.scheduler.advance(5s);
        QCOMPARE(onboarding.view->step(), Step::signIn);
    }

    // A tick that sees the grant before the answer arrives: one step on, not two.
    void grantSeenByTickAndAnswerMovesOnce()
    {
        Onboarding onboarding([](AppRig& o) { o.microphonePermission.setStatus(Status::NotDetermined); });
        QVERIFY(onboarding.reach(Step::microphone));
        // The request is pending: "Allow microphone" stays until the answer comes.
        QVERIFY(onboarding.click(QStringLiteral("Allow microphone")));
        QVERIFY(ViewProbe::button(*onboarding.view, QStringLiteral("Allow microphone"))); // not answered yet
        // The polling tick sees the grant first, and the answer is then delivered by
        // processEvents. Both arrive, but the guide must settle on system audio, not sign-in.
        onboarding.microphone().setStatus(Status::Authorized);
        onboarding.scheduler.advance(1s);
        QVERIFY(ViewProbe::label(*onboarding.view, QStringLiteral("Granted")));
        // Exactly one request was made to the permission.
        QTRY_COMPARE(onboarding.microphone().requestCount(), 1);
        QCoreApplication::processEvents(); // the answer
        onboarding.scheduler.advance(5s);
        QVERIFY(onboarding.settled(Step::systemAudio));
    }

    void probe()
    {
        Onboarding onboarding({}, true);
        QVERIFY(onboarding.reach(Step::systemAudio));
        const QString failure = QStringLiteral("Couldn't start system-audio capture — you can grant it later in "
                                               "Settings. Recording will use the mic only until then.");
        // A source that does not exist makes the probe fail; the failure text is shown, a log line
        // is written and the step does not move.
        onboarding.services().systemAudio().setSourceOverride(QStringLiteral("no-such-source.monitor"));
        LogCapture log;
        QVERIFY(onboarding.click(QStringLiteral("Allow system audio")));
        QVERIFY(ViewProbe::label(*onboarding.view, failure));
        QVERIFY(log.containsPart(QStringLiteral("[Quillet] System-audio probe failed: ")));
        onboarding.scheduler.advance(5s);
        QCOMPARE(onboarding.view->step(), Step::systemAudio);

        // Clearing the override lets the second try succeed. Ready replaces the failure text, the
        // probe leaves capture stopped, and the guide moves on after 600 ms.
        onboarding.services().systemAudio().setSourceOverride({});
        QAbstractButton* allow = ViewProbe::button(*onboarding.view, QStringLiteral("Allow system audio"));
        allow->setFocus(Qt::TabFocusReason);
        QTest::keyClick(allow, Qt::Key_Space);
        QVERIFY(ViewProbe::label(*onboarding.view, QStringLiteral("Ready")));
        QVERIFY(!ViewProbe::label(*onboarding.view, failure));
        QVERIFY(!onboarding.services().systemAudio().isRunning());
        onboarding.scheduler.advance(600ms);
        QVERIFY(onboarding.settled(Step::signIn));
        // The keyboard goes on with the flow, not left behind on "Back".
        const auto* focused = qobject_cast<QAbstractButton*>(onboarding.view->window()->focusWidget());
        QVERIFY(focused);
        QCOMPARE(focused->text(), QStringLiteral("Continue with Google"));
    }

    void probeLeavesRunningCaptureAlone()
    {
        Onboarding onboarding({}, true);
        // Capture is started before the step is reached. After a successful probe it is still
        // running, so the probe leaves a capture it did not start alone; the test stops it at the
        // end.
        QVERIFY(!onboarding.services().systemAudio().start());
        QVERIFY(onboarding.reach(Step::systemAudio));
        QVERIFY(onboarding.click(QStringLiteral("Allow system audio")));
        QVERIFY(ViewProbe::label(*onboarding.view, QStringLiteral("Ready")));
        QVERIFY(onboarding.services().systemAudio().isRunning());
        onboarding.scheduler.advance(600ms);
        QCOMPARE(onboarding.view->step(), Step::signIn);
        onboarding.services().systemAudio().stop();
    }

    void signInThroughCard()
    {
        Onboarding onboarding;
        QVERIFY(onboarding.reach(Step::signIn));
        // Return in the email field sends the code request, and Return in the code field verifies.
        // The returned address is then shown with Continue, and the guide moves on only once 600
        // ms have passed.
        QLineEdit* email = ViewProbe::field(*onboarding.view, QStringLiteral("name@example.com"));
        email->setText(QStringLiteral("ann@example.com"));
        QTest::keyClick(email, Qt::Key_Return);
        QTRY_VERIFY(ViewProbe::label(*onboarding.view, QStringLiteral("Check your email")));
        QLineEdit* code = ViewProbe::field(*onboarding.view, QStringLiteral("6-digit code"));
        QTest::keyClicks(code, QStringLiteral("123456"));
        QTest::keyClick(code, Qt::Key_Return);
        QTRY_VERIFY(ViewProbe::label(*onboarding.view, QStringLiteral("ann@example.com")));
        QVERIFY(ViewProbe::button(*onboarding.view, QStringLiteral("Continue")));
        onboarding.scheduler.advance(599ms);
        QCOMPARE(onboarding.view->step(), Step::signIn);
        onboarding.scheduler.advance(1ms);
        QVERIFY(onboarding.settled(Step::theme));
    }

    // A sign-in that failed here is told here; the error goes with the onboarding and is not
    // left on the Settings page, where nobody tried anything. One tried in Settings stays there.
    void signInErrorGoesWithTheOnboarding_data()
    {
        QTest::addColumn<bool>("triedHere");
        QTest::newRow("tried here") << true;
        QTest::newRow("tried in Settings") << false;
    }
    void signInErrorGoesWithTheOnboarding()
    {
        QFETCH(bool, triedHere);
        Onboarding onboarding;
        AccountService& account = onboarding.services().account();
        QVERIFY(onboarding.reach(Step::signIn));
        // The fake browser refuses to open, so the Google sign-in fails with a flow error shown in
        // the step.
        onboarding.rig->browser.refuse = true;
        if (triedHere)
            QVERIFY(onboarding.click(QStringLiteral("Continue with Google")));
        else
            account.signInWithTessra(); // as the Settings page's button does
        const QString noBrowser = QStringLiteral("No web browser could be opened for the sign-in.");
        QTRY_COMPARE(account.flowError(), std::optional(noBrowser));
        QVERIFY(ViewProbe::label(*onboarding.view, noBrowser));
        // Closing the guide clears the error only when the attempt came from the guide; one
        // started as Settings does stays on the account.
        onboarding.view->close();
        QCOMPARE(account.flowError(), triedHere ? std::nullopt : std::optional(noBrowser));
    }

    void alreadySignedInStays()
    {
        // An OAuth entry in the keychain before the restart makes the account start signed in.
        Onboarding onboarding(
            [](AppRig& o) { o->keychain().set(QStringLiteral("tq-oauth"), AccountService::kOAuthKeyAccount); });
        QVERIFY(onboarding.reach(Step::signIn));
        QVERIFY(ViewProbe::label(*onboarding.view, QStringLiteral("Signed in")));
        // Already signed in, the step waits: 5 s of ticks do not move it, and Continue moves at
        // once, with no beat.
        onboarding.scheduler.advance(5s);
        QCOMPARE(onboarding.view->step(), Step::signIn);
        QVERIFY(onboarding.click(QStringLiteral("Continue")));
        QCOMPARE(onboarding.view->step(), Step::theme);
    }

    void ownKey()
    {
        Onboarding onboarding;
        QVERIFY(onboarding.reach(Step::signIn));
        QVERIFY(onboarding.click(QStringLiteral("Use my own key instead")));
        QLineEdit* field = ViewProbe::field(*onboarding.view, QStringLiteral("tq-..."));
        // The key field hides its text. A key of only spaces keeps "Use this key" disabled, and
        // Return in the field does nothing.
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QTest::keyClicks(field, QStringLiteral("   "));
        QVERIFY(!ViewProbe::button(*onboarding.view, QStringLiteral("Use this key"))->isEnabled());
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(onboarding.click(QStringLiteral("Back to sign in")));
        QVERIFY(onboarding.click(QStringLiteral("Use my own key instead")));
        // What was typed survives leaving the key panel and coming back.
        QCOMPARE(field->text(), QStringLiteral("   "));

        field->setText(QStringLiteral("  tq-abc  "));
        QVERIFY(onboarding.click(QStringLiteral("Use this key")));
        QCOMPARE(onboarding.view->step(), Step::theme);
        // The account keeps the key as typed, spaces included, while the keychain holds it
        // trimmed.
        QCOMPARE(onboarding.services().account().byoKey(), QStringLiteral("  tq-abc  "));
        QCOMPARE(onboarding.services().keychain().string(AccountService::kByoKeyAccount),
            std::optional(QStringLiteral("tq-abc")));
    }

    // A key no keyring can keep is said before the guide moves on; "Continue" goes on with it.
    void ownKeyTheKeyringRefusesIsSaid()
    {
        // Uses a failing secret store instead of the real keyring. The key is refused storage, the
        // step stays with a message, and Continue goes on with the key still held by the account.
        Onboarding onboarding({}, false, false);
        onboarding.rig->secrets.setFailure(SecretStore::Failed);
        QVERIFY(onboarding.reach(Step::signIn));
        QVERIFY(onboarding.click(QStringLiteral("Use my own key instead")));
        QTest::keyClicks(ViewProbe::field(*onboarding.view, QStringLiteral("tq-...")), QStringLiteral("tq-abc"));
        QVERIFY(onboarding.click(QStringLiteral("Use this key")));
        QCOMPARE(onboarding.view->step(), Step::signIn);
        QVERIFY(ViewProbe::label(
            *onboarding.view, QStringLiteral("No keyring could keep this key: it works until Quillet quits.")));
        QVERIFY(onboarding.click(QStringLiteral("Continue")));
        QCOMPARE(onboarding.view->step(), Step::theme);
        QCOMPARE(onboarding.services().account().byoKey(), QStringLiteral("tq-abc"));
    }

    // By the keyboard: the link to the own key puts the focus in the key field, Enter there
    // presses "Use this key", and the way back puts it on the link again.
    void ownKeyByKeyboard()
    {
        Onboarding onboarding;
        // The window is activated so that focus changes, checked with QTRY, can happen.
        onboarding.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(onboarding.view.get()));
        QVERIFY(onboarding.reach(Step::signIn));
        QAbstractButton* link = ViewProbe::button(*onboarding.view, QStringLiteral("Use my own key instead"));
        link->setFocus(Qt::TabFocusReason);
        QTest::keyClick(link, Qt::Key_Return);
        QLineEdit* field = ViewProbe::field(*onboarding.view, QStringLiteral("tq-..."));
        QVERIFY(field);
        QTRY_COMPARE(QApplication::focusWidget(), field);
        // The key field's accessible name differs from its placeholder.
        QCOMPARE(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name), QStringLiteral("Tessra key"));

        QAbstractButton* backToSignIn = ViewProbe::button(*onboarding.view, QStringLiteral("Back to sign in"));
        backToSignIn->setFocus(Qt::TabFocusReason);
        QTest::keyClick(backToSignIn, Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget(), link);
        QTest::keyClick(link, Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget(), field);

        // Return in the key field acts as "Use this key" and moves on at once.
        QTest::keyClicks(field, QStringLiteral("tq-typed"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(onboarding.view->step(), Step::theme);
        QCOMPARE(onboarding.services().account().byoKey(), QStringLiteral("tq-typed"));
    }

    void themeTiles_data()
    {
        // A null stored value means the setting is never written. A stored value that is not a
        // theme ("purple") selects no tile, yet System stays the Tab stop.
        QTest::addColumn<QString>("stored"); // null: never written
        QTest::addColumn<QString>("selected"); // null: none
        QTest::addColumn<QString>("tabStop"); // the one tile Tab reaches
        QTest::newRow("unset") << QString() << "system"
                               << "System";
        QTest::newRow("light") << "light"
                               << "light"
                               << "Light";
        QTest::newRow("unknown") << "purple" << QString() << "System";
    }
    void themeTiles()
    {
        QFETCH(QString, stored);
        QFETCH(QString, selected);
        QFETCH(QString, tabStop);
        // Taken before the fixture changes anything, so choosing System can be checked against the
        // palette the application started with.
        const QPalette startup = QApplication::palette();
        Onboarding onboarding([&](AppRig& o) {
            if (!stored.isNull())
                o->settings().set(SettingsKeys::appTheme, stored);
        });
        // Lives for the whole test over the same settings the tiles write. The palette checks
        // below expect the application palette to follow each choice.
        ThemeController theme(onboarding.services().settings());
        QVERIFY(onboarding.reach(Step::theme));
        const auto selection = [&] {
            // Joins the values of all selected tiles, so none gives an empty string and two would
            // show up joined.
            QString value;
            for (const ThemeTile* tile : onboarding.view->findChildren<ThemeTile*>())
                if (tile->isSelected())
                    value += tile->value();
            return value;
        };
        QCOMPARE(selection(), selected);
        // A group of radio buttons: one Tab stop.
        QStringList stops;
        // A radio group must offer exactly one Tab stop.
        for (const ThemeTile* tile : onboarding.view->findChildren<ThemeTile*>())
            if (tile->focusPolicy() & Qt::TabFocus)
                stops.append(tile->text());
        QCOMPARE(stops, QStringList { tabStop });

        // Each click must write the setting, select only that tile, be read as the one checked
        // radio, and switch the window colour: dark and light use their palettes, and system the
        // startup one.
        for (const auto& [name, value] :
            { std::pair { "Dark", "dark" }, { "Light", "light" }, { "System", "system" } }) {
            QVERIFY(onboarding.click(QString::fromLatin1(name)));
            QCOMPARE(onboarding.services().settings().get(SettingsKeys::appTheme), QString::fromLatin1(value));
            QCOMPARE(selection(), QString::fromLatin1(value));
            QCOMPARE(checkedRadios(*onboarding.view), QStringList { QString::fromLatin1(name) });
            const QPalette expected = value == QLatin1String("dark") ? ThemeController::darkPalette()
                : value == QLatin1String("light")                    ? ThemeController::lightPalette()
                                                                     : startup;
            QCOMPARE(QApplication::palette().color(QPalette::Window), expected.color(QPalette::Window));
        }
    }
};

// Runs TestOnboarding as a widget test; the moc include below supplies the Q_OBJECT code the
// private slots need.
QUILLET_WIDGET_TEST_MAIN(TestOnboarding)
#include "TestOnboarding.moc"
