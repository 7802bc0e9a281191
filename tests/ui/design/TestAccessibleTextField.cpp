#include "support/AccessibleTree.h"
#include "support/TestMain.h"
#include "ui/design/AccessibleTextField.h"

#include <QAccessible>
#include <QLineEdit>
#include <functional>
#include <memory>

namespace {

// Everything a screen reader can ask a one-line field, one answer a line.
QStringList reading(QLineEdit& field)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&field);
    QAccessibleTextInterface* text = face->textInterface();
    const QAccessible::State state = face->state();
    const int size = text->characterCount();
    int start = 0;
    int end = 0;
    text->selection(0, &start, &end);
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
    const auto answer = [&](const QString& said) { lines << QStringLiteral("%1 %2-%3").arg(said).arg(start).arg(end); };
    for (const auto boundary : { QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
             QAccessible::LineBoundary }) {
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
    std::unique_ptr<AccessibleTree::EventSpy> m_told; // what reaches the screen reader

private slots:
    void initTestCase()
    {
        QVERIFY(QAccessible::queryAccessibleInterface(&m_qts)->textInterface());
        m_told = std::make_unique<AccessibleTree::EventSpy>();
        AccessibleTextField::install();
    }

    // A field that hides its text tells a screen reader, as its text changes, only the
    // characters it shows in place of the text.
    void hiddenTextIsNotTold_data()
    {
        using Edit = std::function<void(QLineEdit&)>;
        QTest::addColumn<QLineEdit::EchoMode>("echo");
        QTest::addColumn<QString>("before");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QStringList>("told");
        const auto keys
            = [](const QString& keys) { return Edit([keys](QLineEdit& field) { QTest::keyClicks(&field, keys); }); };
        const auto key = [](Qt::Key key) { return Edit([key](QLineEdit& field) { QTest::keyClick(&field, key); }); };
        const QStringList eachTyped { "+*", "+*", "+*", "+*" };
        QTest::newRow("typed") << QLineEdit::Password << "" << keys("tq-a") << eachTyped;
        QTest::newRow("erased") << QLineEdit::Password << "tq-ab" << key(Qt::Key_Backspace) << QStringList { "-*" };
        QTest::newRow("deleted ahead") << QLineEdit::Password << "tq-ab" << Edit([](QLineEdit& field) {
            QTest::keyClick(&field, Qt::Key_Home);
            QTest::keyClick(&field, Qt::Key_Delete);
        }) << QStringList { "-*" };
        QTest::newRow("typed over all") << QLineEdit::Password << "tq-ab" << Edit([](QLineEdit& field) {
            field.selectAll();
            QTest::keyClicks(&field, QStringLiteral("x"));
        }) << QStringList { "-*****", "+*" };
        QTest::newRow("pasted") << QLineEdit::Password << "tq"
                                << Edit([](QLineEdit& field) { field.insert(QStringLiteral("-xyz")); })
                                << QStringList { "+****" };
        QTest::newRow("set") << QLineEdit::Password << ""
                             << Edit([](QLineEdit& field) { field.setText(QStringLiteral("tq-abc")); })
                             << QStringList { "+******" };
        QTest::newRow("set anew") << QLineEdit::Password << "tq-a"
                                  << Edit([](QLineEdit& field) { field.setText(QStringLiteral("tq-bc")); })
                                  << QStringList { "-****+*****" };
        QTest::newRow("cleared") << QLineEdit::Password << "tq-a" << Edit([](QLineEdit& field) { field.clear(); })
                                 << QStringList { "-****" };
        QTest::newRow("nothing shown") << QLineEdit::NoEcho << "" << keys("tq") << QStringList { "+", "+" };
        QTest::newRow("shown while edited")
            << QLineEdit::PasswordEchoOnEdit << "" << keys("tq") << QStringList { "+*", "+*" };
        QTest::newRow("a plain field tells its text")
            << QLineEdit::Normal << "" << keys("tq") << QStringList { "+t", "+q" };
    }

    void hiddenTextIsNotTold()
    {
        QFETCH(QLineEdit::EchoMode, echo);
        QFETCH(QString, before);
        QFETCH(std::function<void(QLineEdit&)>, edit);
        QFETCH(QStringList, told);
        QLineEdit field;
        field.setEchoMode(echo);
        field.setText(before);
        field.show();
        field.setFocus();
        m_told->clear();
        edit(field);
        QCOMPARE(m_told->textChanges(&field), told);
    }

    void readsAsQtsOwn()
    {
        QLineEdit ours;
        for (const auto echo : { QLineEdit::Normal, QLineEdit::Password })
            for (const bool readOnly : { false, true })
                for (const char* text : { "ann@example.com", "'budget review", "Tiếng Việt. Hi there! ", "a  b" }) {
                    for (QLineEdit* field : { &m_qts, &ours }) {
                        field->setText(QString::fromUtf8(text));
                        field->setEchoMode(echo);
                        field->setReadOnly(readOnly);
                        field->setAccessibleName(QStringLiteral("Email"));
                        field->setPlaceholderText(QStringLiteral("name@example.com"));
                        field->setSelection(2, 3);
                    }
                    QCOMPARE(reading(ours), reading(m_qts));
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
        QTest::newRow("a quote first") << "'budget review" << 0 << QAccessible::WordBoundary << "'" << 0;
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
        QCOMPARE(end, start + item.size());
    }
};

QUILLET_WIDGET_TEST_MAIN(TestAccessibleTextField)
#include "TestAccessibleTextField.moc"
