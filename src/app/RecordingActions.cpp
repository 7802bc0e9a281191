/*
 * Builds the five recording actions as children of this object, sends each trigger to the
 * recording controller, and keeps their enabled states and the pause label in step through follow.
 * follow runs once at construction and again on every isRecordingChanged or isPausedChanged, so
 * the actions never need polling.
 */
#include "app/RecordingActions.h"

#include "recording/RecordingController.h"

#include <QAction>

RecordingActions::RecordingActions(RecordingController& recordings, QObject* parent)
    : QObject(parent)
    , m_recordings(recordings)
    , m_start(new QAction(QStringLiteral("Start Recording"), this))
    , m_stop(new QAction(QStringLiteral("Stop Recording"), this))
    , m_stopWithoutKey(new QAction(m_stop->text(), this))
    , m_pauseResume(new QAction(this))
    , m_quickNote(new QAction(QStringLiteral("Quick note"), this))
{
    m_start->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    m_stop->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    m_quickNote->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    m_quickNote->setToolTip(QStringLiteral("Quick note \u2014 start a new recording"));
    // The controller is the connection's context, and no meeting is passed to startRecording.
    connect(m_start, &QAction::triggered, &recordings, [&recordings] { recordings.startRecording(nullptr); });
    for (QAction* stop : { m_stop, m_stopWithoutKey })
        connect(stop, &QAction::triggered, &recordings, &RecordingController::stopRecording);
    // One action serves both ways, choosing by the paused state at the moment it is triggered.
    connect(m_pauseResume, &QAction::triggered, &recordings, [&recordings] {
        if (recordings.isPaused())
            recordings.resumeRecording();
        else
            recordings.pauseRecording();
    });
    connect(m_quickNote, &QAction::triggered, &recordings, &RecordingController::quickNote);
    connect(&recordings, &RecordingController::isRecordingChanged, this, &RecordingActions::follow);
    connect(&recordings, &RecordingController::isPausedChanged, this, &RecordingActions::follow);
    follow();
}

RecordingActions::~RecordingActions() = default;

// Start is enabled only while idle; Stop, its keyless twin and Pause/Resume only while recording.
// Quick note is left enabled.
void RecordingActions::follow()
{
    const bool recording = m_recordings.isRecording();
    m_start->setEnabled(!recording);
    m_stop->setEnabled(recording);
    m_stopWithoutKey->setEnabled(recording);
    m_pauseResume->setEnabled(recording);
    m_pauseResume->setText(m_recordings.isPaused() ? QStringLiteral("Resume") : QStringLiteral("Pause"));
}
