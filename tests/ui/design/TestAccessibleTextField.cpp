/*
 * Checks the one-line field's accessible text interface that AccessibleTextField::install() puts
 * in place against the one Qt gives. reading() turns every answer a screen reader can ask for into
 * a list of strings, so two fields can be compared with a single QCOMPARE. initTestCase has to run
 * first: it gets Qt's interface for m_qts before install() and creates the event spy that the
 * change tests read. The other slots check four things: that readings match, what a field with
 * hidden text reports as its text changes, that a field's text forms one attribute run, and the
 * edge offsets where Qt's interface gave no answer.
 */
#include "support/AccessibleTree.h"
#include "support/TestMain.h"
#include "ui/design/AccessibleTextField.h"

#include <QAccessible>
#include <QLineEdit>
#include <memory>

namespace {

// Everything a screen reader can ask a one-line field, one answer a line.
QStringList reading(QLineEdit& field)
{
    // Assumes the field has an accessible interface with a text interface; neither pointer is
    // checked.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&field);
    QAccessibleTextInterface* text = face->textInterface();
    const QAccessible::State state = face->state();
    const int size = text->characterCount();
    int start = 0;
    int end = 0;
    // This is the first selection only. Its range goes into start and end, which the state line
    // below prints before the boundary loop reuses them.
    text->selection(0, &start, &end);
    // The first five lines are the role as a number, the name, the value, the description and the
    // whole text. The sixth line holds four state flags run together, then the character count,
    // the cursor position and the selection range.
    QStringList lines { QString::number(face->role()), face->text(QAccessible::Name), face->text(QAccessible::Value),
        face->text(QAccessible::Description), text->text(0, size),
        QStringLiteral("%1%2%3%4 %5 %6 %7-%8")
            .arg(state.editable)
            .arg(state.readOnly)
            .arg(state.passwordEdit)
            .arg(state.selectableText)
            .arg(size)
            .arg(text->cursorPosition())
            .arg(start)
            .arg(end) };
    // Each boundary call is evaluated as this lambda's argument, so start and end already hold
    // that call's range when it is written out.
    const auto answer = [&](const QString& said) { lines << QStringLiteral("%1 %2-%3").arg(said).arg(start).arg(end); };
    for (const auto boundary : { QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
             QAccessible::LineBoundary }) {
        // The offset runs up to size inclusive, so the position just past the last character is
        // asked as well.
        for (int offset = 0; offset <= size; ++offset) {
            answer(text->textBeforeOffset(offset, boundary, &start, &end));
            answer(text->textAfterOffset(offset, boundary, &start, &end));
            // Qt's own never answers for a word or a sentence at either end.
            if (boundary == QAccessible::CharBoundary || boundary == QAccessible::LineBoundary
                || (offset > 0 && offset < size))
                answer(text->textAtOffset(offset, boundary, &start, &end));
        }
    }
    return lines;
}

} // namespace

// A one-line text field reads as Qt's own does wherever Qt's answers, and answers where Qt's
// looked forever and froze the window.
class TestAccessibleTextField final : public QObject
{
    Q_OBJECT

    QLineEdit m_qts; // read through Qt's own interface, made before ours is installed
    // Created in initTestCase, so every slot after it can clear and read it.
    std::unique_ptr<AccessibleTree::EventSpy> m_told; // what reaches the screen reader

private slots:
    // Qt keeps an accessible interface for each object once it has been queried. Querying m_qts
    // here, before install(), keeps Qt's own interface for it in the comparisons.
    void initTestCase()
    {
        QVERIFY(QAccessible::queryAccessibleInterface(&m_qts)->textInterface());
        m_told = std::make_unique<AccessibleTree::EventSpy>();
        AccessibleTextField::install();
    }

    // A field that hides its text tells a screen reader, as its text changes, only the
    // characters it shows in place of the text ("+" inserted, "-" removed).
    void hiddenTextIsNotTold_data()
    {
        QTest::addColumn<QLineEdit::EchoMode>("echo");
        QTest::addColumn<QString>("before");
        // Written as "\b", the Backspace key erases one character through keyClicks.
        QTest::addColumn<QString>("typed"); // \b: Backspace
        // A null QString means the text is not set. An empty but non-null one would still call
        // setText.
        QTest::addColumn<QString>("set"); // null: not set
        QTest::addColumn<QStringList>("told");
        const auto hidden = QLineEdit::Password;
        QTest::newRow("typed") << hidden << ""
                               << "tq" << QString() << QStringList { "+*", "+*" };
        // Erasing one of the two hidden characters is reported as a single "*" removed.
        QTest::newRow("erased") << hidden << "tq"
                                << "\b" << QString() << QStringList { "-*" };
        QTest::newRow("set") << hidden << ""
                             << ""
                             << "tq-abc" << QStringList { "+******" };
        // Replacing two hidden characters with five is reported as one change: "**" removed, then
        // "*****" inserted.
        QTest::newRow("set anew") << hidden << "tq"
                                  << ""
                                  << "tq-bc" << QStringList { "-**+*****" };
        QTest::newRow("nothing shown") << QLineEdit::NoEcho << ""
                                       << "tq" << QString() << QStringList { "+", "+" };
        QTest::newRow("a plain field") << QLineEdit::Normal << ""
                                       << "tq" << QString() << QStringList { "+t", "+q" };
    }
    void hiddenTextIsNotTold()
    {
        QFETCH(QLineEdit::EchoMode, echo);
        QFETCH(QString, before);
        QFETCH(QString, typed);
        QFETCH(QString, set);
        QFETCH(QStringList, told);
        QLineEdit field;
        field.setEchoMode(echo);
        field.setText(before);
        // Cleared after the text set up in advance, so only the typing and setting below are
        // compared.
        m_told->clear();
        QTest::keyClicks(&field, typed);
        if (!set.isNull())
            field.setText(set);
        QCOMPARE(m_told->textChanges(&field), told);
    }

    void readsAsQtsOwn()
    {
        QLineEdit ours;
        for (const auto echo : { QLineEdit::Normal, QLineEdit::Password })
            for (const bool readOnly : { false, true })
                for (const char* text : { "ann@example.com", "'budget review", "Tiếng Việt. Hi there! ", "a  b" }) {
                    // m_qts and ours get the same settings in the same order, so any difference
                    // between the readings comes from the interface.
                    for (QLineEdit* field : { &m_qts, &ours }) {
                        field->setText(QString::fromUtf8(text));
                        field->setEchoMode(echo);
                        field->setReadOnly(readOnly);
                        field->setAccessibleName(QStringLiteral("Email"));
                        field->setPlaceholderText(QStringLiteral("name@example.com"));
                        // Three characters from position 2, so the selection reads 2-5. It is set
                        // after setText, which would otherwise clear it.
                        field->setSelection(2, 3);
                    }
                    QCOMPARE(reading(ours), reading(m_qts));
                }
    }

    // A screen reader reads a line by its runs of attributes: a field's text is one run, to
    // its last letter.
    void textIsOneRun()
    {
        // The offsets ask at the last letter of "roadmap" (6), just past the end of "Projects"
        // (8), and on an empty field (0).
        for (const auto& [text, offset] : { std::pair { "roadmap", 6 }, { "Projects", 8 }, { "", 0 } }) {
            QLineEdit field(QString::fromLatin1(text));
            int start = -1;
            int end = -1;
            QAccessible::queryAccessibleInterface(&field)->textInterface()->attributes(offset, &start, &end);
            QCOMPARE(QStringLiteral("%1-%2").arg(start).arg(end), QStringLiteral("0-%1").arg(field.text().size()));
        }
    }

    void answersWhereQtsDidNot_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QAccessible::TextBoundaryType>("boundary");
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("start");
        QTest::newRow("the last word") << "ann@example.com" << 15 << QAccessible::WordBoundary << "com" << 12;
        QTest::newRow("the last sentence") << "Hi there. Bye!" << 14 << QAccessible::SentenceBoundary << "Bye!" << 10;
        // At offset 0, a leading quote counts as a word of its own, with range 0-1.
        QTest::newRow("a quote first") << "'budget review" << 0 << QAccessible::WordBoundary << "'" << 0;
        // At the end of a field that holds only a space, that space is the sentence, with range
        // 0-1.
        QTest::newRow("only a space") << " " << 1 << QAccessible::SentenceBoundary << " " << 0;
    }

    void answersWhereQtsDidNot()
    {
        QFETCH(QString, text);
        QFETCH(int, offset);
        QFETCH(QAccessible::TextBoundaryType, boundary);
        QFETCH(QString, item);
        QFETCH(int, start);
        QLineEdit field(text);
        int found = -1;
        int end = -1;
        QAccessibleTextInterface* face = QAccessible::queryAccessibleInterface(&field)->textInterface();
        QCOMPARE(face->textAtOffset(offset, boundary, &found, &end), item);
        QCOMPARE(found, start);
        // The range must cover exactly the item. For "com" that is 12 + 3 = 15.
        QCOMPARE(end, start + item.size());
    }
};

QUILLET_WIDGET_TEST_MAIN(TestAccessibleTextField)
#include "TestAccessibleTextField.moc"
