/*
 * Keeps a meeting's notes text exactly as given while a QTextDocument shows and edits it. load()
 * sets both and records where "\r\n" pairs sit in the document's positions. Each contentsChange is
 * put into the notes by follow(), or by resync()'s whole-text comparison when the reported change
 * does not add up. replace() splices the new characters in and shifts the recorded pairs, and the
 * change callback runs only when the notes really changed. The editor can also grow to fit its
 * text and follows the theme's placeholder colour.
 */
#include "ui/workspace/NotesEditor.h"

#include "ui/design/Quillet.h"
#include "ui/design/ScrollIndicator.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

namespace {

// Extra pixels between lines, set as a line distance on every block.
constexpr qreal kLineSpacing = 4.5;

// The characters of the notes that the document turns into the break between two blocks.
bool breaksBlock(QChar c)
{
    // shownAt maps each of these to U+2029, the character the document's selected text uses for a
    // block break, so the notes can be compared with it character by character.
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case QChar::ParagraphSeparator:
    case 0xfdd0: // the marks Qt reserves for its frames
    case 0xfdd1:
        return true;
    default:
        return false;
    }
}

} // namespace

NotesEditor::NotesEditor(const QString& text, const QString& placeholder, OnChange onChange, QWidget* parent)
    : FocusUnderlined<QTextEdit>(parent)
    , m_onChange(std::move(onChange))
{
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setFont(Quillet::body());
    setPlaceholderText(placeholder);
    setAccessibleName(QStringLiteral("Notes"));
    setTabChangesFocus(true);
    setVerticalScrollBar(new ScrollIndicator(Qt::Vertical));
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    applyColors();
    load(text);
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int removed, int added) {
        if (m_loading)
            return;
        // m_edited is reset for each change and set only by a replace that alters the notes.
        m_edited = false;
        if (!follow(position, removed, added))
            resync();
        if (m_edited && m_onChange)
            m_onChange(m_text);
    });
    connect(
        document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, &NotesEditor::fitToText);
}

void NotesEditor::setText(const QString& text)
{
    if (text != m_text)
        load(text);
}

void NotesEditor::load(const QString& text)
{
    m_loading = true;
    m_text = text;
    m_crlfs.clear();
    // position counts the document's characters, where a "\r\n" is one break. For "a\r\nb" the
    // pair is recorded at 1, and "b" sits at document position 2 and index 3. The list comes out
    // ascending, which the lower_bound searches need.
    for (qsizetype i = 0, position = 0; i < text.size(); ++i, ++position) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            m_crlfs.push_back(int(position));
            ++i;
        }
    }
    setPlainText(text);
    // New blocks take the format of the block they are split from, so setting it once holds.
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextBlockFormat spacing;
    spacing.setLineHeight(kLineSpacing, QTextBlockFormat::LineDistanceHeight);
    all.mergeBlockFormat(spacing);
    // Leaves out the closing block break the document always keeps.
    m_length = document()->characterCount() - 1;
    m_loading = false;
}

bool NotesEditor::follow(int position, int removed, int added)
{
    const int length = document()->characterCount() - 1;
    // A change that reaches the end counts the break Qt keeps after the last block, removed
    // and added again.
    if (const int past = position + removed - m_length; past > 0) {
        // For example, with m_length 5, a change at 3 that removes 3 and adds 4 gives past 1, so
        // it becomes 2 removed and 3 added.
        removed -= past;
        added -= past;
    }
    // The change must fit inside the document and account exactly for the length's difference;
    // anything else goes to resync().
    if (position < 0 || removed < 0 || added < 0 || position + added > length || m_length - removed + added != length)
        return false;
    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.setPosition(position + added, QTextCursor::KeepAnchor);
    const QString now = cursor.selectedText();
    // A size that differs means the document's count does not match what it reports.
    if (now.size() != added)
        return false;
    // Qt may report more than changed (a format set over an edit): the characters that read
    // as before keep the notes' own.
    int same = 0;
    // Trims the characters that read the same at the start and the end, so only the middle is
    // replaced and the notes keep their own forms (such as "\r\n") there.
    while (same < removed && same < added && shownAt(position + same) == now[same])
        ++same;
    int sameAtEnd = 0;
    while (sameAtEnd < removed - same && sameAtEnd < added - same
        && shownAt(position + removed - 1 - sameAtEnd) == now[added - 1 - sameAtEnd])
        ++sameAtEnd;
    replace(position + same, position + removed - sameAtEnd, QStringView(now).sliced(same, added - same - sameAtEnd));
    m_length = length;
    return true;
}

void NotesEditor::resync()
{
    // The raw text keeps block breaks as U+2029, the form shownAt compares against.
    const QString shown = document()->toRawText();
    const int length = int(shown.size());
    int same = 0;
    // The common start and end are found, and the middle is replaced. For example, notes "abcd"
    // shown as "abXd" give same 2 and sameAtEnd 1, so [2, 3) becomes "X".
    while (same < length && same < m_length && shownAt(same) == shown[same])
        ++same;
    int sameAtEnd = 0;
    while (sameAtEnd < length - same && sameAtEnd < m_length - same
        && shownAt(m_length - 1 - sameAtEnd) == shown[length - 1 - sameAtEnd])
        ++sameAtEnd;
    replace(same, m_length - sameAtEnd, QStringView(shown).sliced(same, length - same - sameAtEnd));
    m_length = length;
}

void NotesEditor::replace(int from, int to, QStringView typed)
{
    QString text;
    text.reserve(typed.size());
    // A break typed is a line end, Shift+Return's line separator too: the notes are plain text.
    for (const QChar c : typed)
        text += c == QChar::ParagraphSeparator || c == QChar::LineSeparator ? QChar(u'\n') : c;
    // Document positions become indices into the notes, counting the extra character of each
    // "\r\n" before them.
    const qsizetype start = indexOf(from);
    const qsizetype end = indexOf(to);
    // Only a real difference marks an edit, so a change that reads as before (a format set)
    // reports nothing.
    if (QStringView(m_text).sliced(start, end - start) != text) {
        m_text.replace(start, end - start, text);
        m_edited = true;
    }
    // Pairs inside [from, to) are gone with the replaced text, and the later ones move by the
    // difference in length. For example, pairs at {2, 8} with [1, 4) replaced by "xy" leave {7}.
    auto kept = m_crlfs.erase(
        std::lower_bound(m_crlfs.begin(), m_crlfs.end(), from), std::lower_bound(m_crlfs.begin(), m_crlfs.end(), to));
    for (; kept != m_crlfs.end(); ++kept)
        *kept += int(typed.size()) - (to - from);
}

qsizetype NotesEditor::indexOf(int position) const
{
    // At a pair's own position the search stops on it, so the index is the "\r". For example, with
    // a pair at 1, position 1 maps to 1 and position 2 maps to 3.
    return position + (std::lower_bound(m_crlfs.begin(), m_crlfs.end(), position) - m_crlfs.begin());
}

// The character the document shows at a position for the notes' own.
QChar NotesEditor::shownAt(int position) const
{
    // The "\r" of a pair, a lone "\r" and "\n" all read as the block break the document shows.
    const QChar c = m_text[indexOf(position)];
    return breaksBlock(c) ? QChar(QChar::ParagraphSeparator) : c;
}

void NotesEditor::setGrowsWithText(int floor)
{
    // Any floor of zero or more turns growing on, because -1 is the only value that means
    // scrolling inside.
    m_floor = floor;
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    fitToText();
}

void NotesEditor::fitToText()
{
    if (m_floor < 0)
        return;
    // The document's height rounded up, plus 4 pixels, but never below the floor.
    const int wanted = std::max(m_floor, int(std::ceil(document()->size().height())) + 4);
    // Also set when only the minimum differs, so the height stays fixed at the wanted value.
    if (wanted != height() || minimumHeight() != wanted)
        setFixedHeight(wanted);
}

QSize NotesEditor::sizeHint() const
{
    QSize hint = QTextEdit::sizeHint();
    // The same height fitToText sets, so the layout's hint agrees with it.
    if (m_floor >= 0)
        hint.setHeight(std::max(m_floor, int(std::ceil(document()->size().height())) + 4));
    return hint;
}

QSize NotesEditor::minimumSizeHint() const
{
    // At least 80 wide, and one font line plus 4 high, or the fixed minimum when that is larger.
    return { 80, std::max(minimumHeight(), QFontMetrics(font()).height() + 4) };
}

void NotesEditor::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void NotesEditor::applyColors()
{
    // Setting the palette sends a palette change of its own; only act when something differs.
    QPalette colors = palette();
    const QColor placeholder = Quillet::tertiary(colors);
    if (colors.color(QPalette::PlaceholderText) == placeholder && colors.color(QPalette::Base).alpha() == 0)
        return;
    colors.setColor(QPalette::PlaceholderText, placeholder);
    colors.setColor(QPalette::Base, Qt::transparent);
    setPalette(colors);
}
