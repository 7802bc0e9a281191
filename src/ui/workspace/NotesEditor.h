#pragma once

#include "ui/design/FocusUnderlined.h"

#include <QTextEdit>
#include <functional>
#include <vector>

// The plain-text editor of a meeting's notes, in the body font, with a tertiary placeholder
// while the text is empty (a single space already hides it). Every change the user makes is
// reported with the new text; text loaded or set by code is not a change. Reached by the
// keyboard, it is underlined in the accent: it has no frame, and a caret alone is easily missed.
//
// The text it reports differs from the text it was given only where the person typed. Qt's
// document keeps every character but the line breaks: "\n", "\r\n", a lone "\r" and U+2029
// all become one break between its blocks, and its plain text turns no-break spaces into spaces
// and line separators into line ends besides. So the editor keeps the notes as given and puts
// each edit into them where the document says it happened; what is typed or pasted reaches the
// notes as the document holds it, with its line breaks as "\n".
class NotesEditor final : public FocusUnderlined<QTextEdit>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotesEditor)

public:
    using OnChange = std::function<void(const QString& text)>;

    NotesEditor(const QString& text, const QString& placeholder, OnChange onChange, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    // Shows notes changed elsewhere (another editor of the same meeting); reports nothing.
    void setText(const QString& text);

    // Grows with its text, never below floor, instead of scrolling inside: for editors placed
    // in a scrolling column.
    void setGrowsWithText(int floor);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void load(const QString& text);
    // Puts the document's change into the notes; false when it does not add up (then resync()).
    bool follow(int position, int removed, int added);
    // Finds what differs between the document and the notes as a whole.
    void resync();
    // Replaces the notes' characters of the document's characters [from, to) with `typed`, the
    // document's new characters.
    void replace(int from, int to, QStringView typed);
    qsizetype indexOf(int position) const;
    QChar shownAt(int position) const;
    void applyColors();
    void fitToText();

    OnChange m_onChange;
    QString m_text;
    // The document's positions of the line breaks that are "\r\n" in the notes: the only
    // characters of the notes that are two in the document's count.
    std::vector<int> m_crlfs;
    int m_length = 0; // the document's characters, without the break Qt keeps after the last
    bool m_loading = false;
    bool m_edited = false; // by the change being followed
    int m_floor = -1; // -1: scrolls inside
};
