#pragma once

#include <QObject>

class QAction;
class RecordingController;

// The commands of a recording as one set of actions, with their words, shortcuts and enabled
// states, made once and shown by every place that offers them (the tray's menu, the window's
// toolbar and menu). They follow the recording controller and send it their commands; each is
// enabled only while it can be chosen.
//
// No key a text field's habits use ends a recording where text is typed: Stop's Ctrl+S belongs
// to the tray's menu, where it acts only while that menu is open; the window offers Stop
// without a key.
class RecordingActions final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordingActions)

public:
    explicit RecordingActions(RecordingController& recordings, QObject* parent = nullptr);
    ~RecordingActions() override;

    // "Start Recording" (Ctrl+R): a recording into a new meeting.
    QAction* start() const { return m_start; }
    // "Stop Recording" (Ctrl+S), for the tray's menu.
    QAction* stop() const { return m_stop; }
    // "Stop Recording" with no key, for the window, where Ctrl+S is typed out of an editor's
    // habit.
    QAction* stopWithoutKey() const { return m_stopWithoutKey; }
    // "Pause" while recording, "Resume" while paused.
    QAction* pauseResume() const { return m_pauseResume; }
    // "Quick note" (Ctrl+N): a new recording, asking first when one runs.
    QAction* quickNote() const { return m_quickNote; }

private:
    void follow();

    RecordingController& m_recordings;
    QAction* m_start;
    QAction* m_stop;
    QAction* m_stopWithoutKey;
    QAction* m_pauseResume;
    QAction* m_quickNote;
};
