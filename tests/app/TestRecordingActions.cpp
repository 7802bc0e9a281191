/*
 * Checks that the rig hands out one RecordingActions object and that its QActions both follow and
 * drive the RecordingController. Start and stop swap their enabled states, pause/resume flips its
 * text, and stopWithoutKey copies stop's text but has no shortcut. A quick note during a recording
 * raises the controller's question instead of acting at once.
 */
#include "app/RecordingActions.h"
#include "recording/RecordingController.h"
#include "support/AppRig.h"
#include "support/TestMain.h"

#include <QAction>

// The one set of recording actions that the tray's menu and the window show, over the real
// services recording silence on the test sound server.
class TestRecordingActions final : public QObject
{
    Q_OBJECT

private slots:
    void followTheRecordingAndSendItCommands()
    {
        AppRig rig({ .capture = true });
        rig->account().setByoKey(QStringLiteral("tq-own-key"));
        RecordingActions& actions = rig->recordingActions();
        RecordingController& recordings = rig->recordings();
        QCOMPARE(&rig->recordingActions(), &actions);
        QCOMPARE(actions.start()->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
        QCOMPARE(actions.stop()->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
        QCOMPARE(actions.stopWithoutKey()->text(), actions.stop()->text());
        QVERIFY(actions.stopWithoutKey()->shortcut().isEmpty());
        QVERIFY(actions.start()->isEnabled() && !actions.stop()->isEnabled());
        QVERIFY(!actions.stopWithoutKey()->isEnabled());
        QVERIFY(!actions.pauseResume()->isEnabled());

        actions.start()->trigger();
        QVERIFY(recordings.isRecording());
        QVERIFY(!actions.start()->isEnabled() && actions.stop()->isEnabled());
        QCOMPARE(actions.pauseResume()->text(), QStringLiteral("Pause"));
        actions.pauseResume()->trigger();
        QVERIFY(recordings.isPaused());
        QCOMPARE(actions.pauseResume()->text(), QStringLiteral("Resume"));
        actions.pauseResume()->trigger();
        QVERIFY(!recordings.isPaused());

        // The quick note asks first while one records.
        actions.quickNote()->trigger();
        QCOMPARE(recordings.asking(), RecordingController::Ask::quickNote);
        // Declining leaves the recording running, which is why stopWithoutKey is still enabled
        // next.
        recordings.answer(false);

        QVERIFY(actions.stopWithoutKey()->isEnabled());
        actions.stopWithoutKey()->trigger();
        QVERIFY(!recordings.isRecording());
        actions.start()->trigger();
        QVERIFY(recordings.isRecording());
        actions.stop()->trigger();
        QVERIFY(!recordings.isRecording());
        QVERIFY(actions.start()->isEnabled() && !actions.pauseResume()->isEnabled());
        // The test ends only once no stopped recording is still draining.
        QTRY_COMPARE(rig->recordings().session().drainingRecordings(), 0);
    }
};

QUILLET_GUI_TEST_MAIN(TestRecordingActions)
#include "TestRecordingActions.moc"
