/*
 * Holds what every meeting page shares. make() picks the live page while the meeting records and
 * the finished page otherwise. The constructor takes over a handed-over MeetingPageState, making a
 * chat service only when none came with it, and keeps the notes editor in step with notes changed
 * elsewhere. The subclasses supply the notes editor, the chat panel's placement and the relayout.
 * handOver() captures the state for the next page, and restoreFocus() applies it there.
 */
#include "ui/workspace/MeetingPage.h"

#include "chat/MeetingChatService.h"
#include "ui/workspace/FinishedMeetingPage.h"
#include "ui/workspace/LiveMeetingPage.h"
#include "ui/workspace/MeetingChatPanel.h"
#include "ui/workspace/MeetingPageParts.h"
#include "ui/workspace/NotesEditor.h"

#include <QPlainTextEdit>
#include <QScopedValueRollback>

MeetingPage* MeetingPage::make(
    Meeting& meeting, const WorkspaceServices& services, MeetingPageState state, QWidget* parent)
{
    // Chosen once: a page keeps its kind, and the window makes the other kind when the recording
    // state changes.
    if (meeting.isRecording())
        return new LiveMeetingPage(meeting, services, std::move(state), parent);
    return new FinishedMeetingPage(meeting, services, std::move(state), parent);
}

MeetingPage::MeetingPage(Meeting& meeting, const WorkspaceServices& services, MeetingPageState state, QWidget* parent)
    : QWidget(parent)
    , m_meeting(&meeting)
    , m_services(services)
    , m_state(std::move(state))
{
    // A handed-over service is kept, so the conversation and any answer on its way carry over.
    if (!m_state.chat)
        m_state.chat = services.makeChat();
    // Reading the editor's text back costs as much as the notes are long: not at every key
    // typed here.
    connect(&meeting, &Meeting::userNotesChanged, this, [this] {
        // Skipped while this page's own editor is writing the notes, and when the editor already
        // shows the same text.
        if (m_meeting && !m_writingNotes && notes().text() != m_meeting->userNotes())
            notes().setText(m_meeting->userNotes());
    });
}

MeetingPage::~MeetingPage() = default;

NotesEditor* MeetingPage::makeNotesEditor()
{
    auto* editor
        = new NotesEditor(m_meeting->userNotes(), MeetingPageParts::kWriteYourNotes, [this](const QString& text) {
              if (m_meeting) {
                  // The flag is true only while setUserNotes runs and is put back when the scope
                  // ends.
                  const QScopedValueRollback writing(m_writingNotes, true);
                  m_meeting->setUserNotes(text);
              }
          });
    editor->setObjectName(QStringLiteral("notesEditor"));
    QTextCursor cursor = editor->textCursor();
    // The document counts a closing block break, so the last valid position is one less than its
    // character count. For example, notes "abc" give a count of 4, so a saved cursor of 10 becomes
    // 3.
    cursor.setPosition(std::clamp(m_state.notesCursor, 0, editor->document()->characterCount() - 1));
    editor->setTextCursor(cursor);
    return editor;
}

void MeetingPage::setShowChat(bool show)
{
    m_state.showChat = show;
    // The panel is made on the first showing only; hiding it keeps it and its draft.
    if (show)
        ensureChatPanel();
    if (m_chatPanel)
        m_chatPanel->setVisible(show);
    // Called on every show or hide, so the subclass lays its panels out again.
    chatShownChanged();
}

void MeetingPage::ensureChatPanel()
{
    // Made at most once, and never without a meeting.
    if (m_chatPanel || !m_meeting)
        return;
    m_chatPanel = new MeetingChatPanel(
        *m_meeting, *m_state.chat, m_services.chatSaving, m_services.settings, &m_services.urlOpener);
    m_chatPanel->setObjectName(QStringLiteral("chatPanel"));
    // Brings back the question that was being typed on the previous page.
    m_chatPanel->setDraft(m_state.chatDraft);
    placeChatPanel(*m_chatPanel);
}

MeetingPageState MeetingPage::handOver() const
{
    MeetingPageState state = m_state;
    // The draft is read from the live panel, since the stored state still holds the one that was
    // handed over.
    if (m_chatPanel)
        state.chatDraft = m_chatPanel->draft();
    state.notesCursor = notes().textCursor().position();
    // The window's own focus, which it gives back when it is active again: a recording often
    // ends while the person works in another window.
    const QWidget* focus = window()->focusWidget();
    // Counts the notes editor itself and any widget inside it, such as its viewport.
    if (focus && (focus == &notes() || notes().isAncestorOf(focus)))
        state.focus = MeetingPageState::Focus::notes;
    else if (focus && m_chatPanel && m_chatPanel->isAncestorOf(focus))
        state.focus = MeetingPageState::Focus::chat;
    else
        state.focus = MeetingPageState::Focus::elsewhere;
    return state;
}

void MeetingPage::focusNotes()
{
    // Also where a restore still on its way puts the keyboard.
    m_state.focus = MeetingPageState::Focus::notes;
    notes().setFocus(Qt::OtherFocusReason);
}

bool MeetingPage::restoreFocus()
{
    QWidget* target = nullptr;
    if (m_state.focus == MeetingPageState::Focus::notes)
        target = &notes();
    else if (m_state.focus == MeetingPageState::Focus::chat && m_chatPanel)
        target = m_chatPanel->questionField();
    // Fails when the target is missing (no chat panel yet) or would not be visible within this
    // page.
    if (!target || !target->isVisibleTo(this))
        return false;
    target->setFocus(Qt::OtherFocusReason);
    // Scrolls the restored cursor into view.
    if (target == &notes())
        notes().ensureCursorVisible();
    return true;
}
