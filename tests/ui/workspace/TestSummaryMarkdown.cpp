/*
 * Qt Test cases for the SummaryMarkdown widget, which turns markdown text into child widgets:
 * QLabel rows for ordinary lines and QTextBrowser pieces for lines long enough to be cut. Each
 * case drives the view through setMarkdown or appendMarkdown, then reads back its blocks(), its
 * child widgets and their on-screen positions. Incremental results are checked against a view
 * given the whole text at once. Some rows and pieces are made later from the event loop, so those
 * checks wait with QTRY macros. Further cases cover colours, escaping of model text, which links
 * may open, accessibility roles and heading spacing.
 */
#include "markdown/InlineRun.h"
#include "support/AccessibleTree.h"
#include "support/RecordingUrlOpener.h"
#include "support/TestMain.h"
#include "ui/design/Quillet.h"
#include "ui/workspace/SummaryMarkdown.h"

#include <QLabel>
#include <QLayout>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <algorithm>

namespace {

using Block = SummaryMarkdown::Block;
using Run = SummaryMarkdown::Run;

QList<QLabel*> rowLabels(const SummaryMarkdown& view)
{
    // findChildren searches all descendants and does not follow layout order, so cases that care
    // about order sort the labels by their y position.
    return view.findChildren<QLabel*>();
}

// What a rich-text label shows, and the colour of each stretch of it.
QList<std::pair<QString, QColor>> shownRuns(const QLabel& label)
{
    // Parsing the label's HTML into a document gives back the shown text without tags, split into
    // fragments wherever the character format changes.
    QTextDocument document;
    document.setHtml(label.text());
    QList<std::pair<QString, QColor>> runs;
    // Only the first block's fragments are read, which is enough for a one-line row.
    for (auto it = document.begin().begin(); !it.atEnd(); ++it)
        runs.append({ it.fragment().text(), it.fragment().charFormat().foreground().color() });
    return runs;
}

} // namespace

// The slots ending in _data supply rows for the slot of the same name without that suffix; QFETCH
// reads each column by name.
class TestSummaryMarkdown final : public QObject
{
    Q_OBJECT

private slots:
    // A text that grows in pieces shows what the whole text shows at once: a line may become a
    // heading, a "\r" and a "\n" that arrive apart are one line break.
    void growingTextEndsAsTheWhole_data()
    {
        QTest::addColumn<QStringList>("pieces");
        // Cuts fall inside words, inside bold markers and between a line's end and the blank line
        // after it.
        QTest::newRow("lines") << QStringList { "## Sum", "mary\n- **Ow", "ner:** Lan\n", "\nWe a", "greed." };
        QTest::newRow("becomes a heading") << QStringList { "a\n#", "#", " Next\n- [", "x] done" };
        // The "\r" and "\n" of each CRLF arrive in separate pieces, so the first piece alone ends
        // in a bare "\r".
        QTest::newRow("crlf split") << QStringList { "a\r", "\nb\r", "\n", "  \n", "- c" };
        // A line that first holds text becomes whitespace only, and so turns blank, as more pieces
        // arrive.
        QTest::newRow("becomes blank") << QStringList { "a\n", " ", "\t", "\nb" };
        // "%w" is words enough to cut the line into pieces, which then grow in place.
        QTest::newRow("long, blanks between") << QStringList { "%w", " ", " \t", "end  ", " ", "x" };
        QTest::newRow("long, crlf split") << QStringList { "%w\r", "\n- next", " %w" };
        QTest::newRow("long, escape split") << QStringList { "%w\\", "*not emphasis* \\", "\\" };
        QTest::newRow("long, code split") << QStringList { "%w`", "`code`", "` done `x" };
        QTest::newRow("long, links split")
            << QStringList { "%w [the notes]", "(https://notes", ".test/x) <https:", "//notes.test/y>" };
        QTest::newRow("long, emphasis closes late") << QStringList { "- *%w", "%w", "x* and __a", "%w", "b__" };
        QTest::newRow("long task") << QStringList { "- [x] %w", "**done", "**" };
        // A long heading grows in capitals, a letter at a time, though its letters change length
        // in capitals or arrive in halves.
        QTest::newRow("long heading") << QStringList { "## %w", "stra\u00df", "e %w", "\U0001f680 x" };
        // The variable names mark a high and a low surrogate, sent in different pieces so the
        // heading's last letter is only half there for a time.
        const QChar high(0xd801);
        const QChar low(0xdc28);
        QTest::newRow("long heading, pair split") << QStringList { QStringLiteral("# %w") + high,
            low + QStringLiteral("%w") + QChar(0xd83d), QString(QChar(0xde80)), QStringLiteral(" end") };
    }

    void growingTextEndsAsTheWhole()
    {
        QFETCH(QStringList, pieces);
        // Each "%w" becomes 120 copies of a 28-character phrase, 3360 characters, long enough for
        // the line to be cut into QTextBrowser pieces.
        pieces.replaceInStrings(QStringLiteral("%w"), QStringLiteral("we agreed to ship on Friday ").repeated(120));
        // Rows of a few pieces each: every row and piece is made at once.
        SummaryMarkdown grown(nullptr);
        // grown is given the whole text so far at each step, while appended is given only the
        // newest piece, so both update paths are tested against whole.
        SummaryMarkdown appended(nullptr);
        QString text;
        for (const QString& piece : pieces) {
            text += piece;
            grown.setMarkdown(text);
            appended.appendMarkdown(piece);
        }
        SummaryMarkdown whole(nullptr);
        whole.setMarkdown(text);
        // Label texts are sorted because findChildren order is not row order; this checks that the
        // rows hold the same set of contents.
        const auto texts = [](const SummaryMarkdown& view) {
            QStringList out;
            for (const QLabel* label : rowLabels(view))
                out << label->text();
            out.sort();
            return out;
        };
        // Piece HTML is not sorted, so the pieces must match whole's in count, content and order.
        const auto pieceTexts = [](const SummaryMarkdown& view) {
            QStringList out;
            for (const QTextBrowser* piece : view.findChildren<QTextBrowser*>())
                out << piece->toHtml();
            return out;
        };
        // Both growing views must end with the same source text, the same parsed blocks and the
        // same shown widgets as whole.
        for (const SummaryMarkdown* view : { &grown, &appended }) {
            QCOMPARE(view->markdown(), text);
            QCOMPARE(view->blocks(), whole.blocks());
            QCOMPARE(texts(*view), texts(whole));
            QCOMPARE(pieceTexts(*view), pieceTexts(whole));
        }
    }

    // A long text shows every line in order, though its rows come a few at a time, and text
    // added meanwhile comes after them.
    void longTextShowsEveryLineInOrder()
    {
        QString text;
        for (int i = 0; i < 300; ++i)
            text += QStringLiteral("Line %1\n").arg(i);
        SummaryMarkdown view(nullptr);
        view.resize(400, 600);
        view.show();
        view.setMarkdown(text);
        view.appendMarkdown(u"- Last");
        // 301 rows are expected: 300 numbered lines plus the appended "- Last".
        QTRY_COMPARE(rowLabels(view).size(), 301);
        // Rows made while the view shows are shown from the event loop.
        QTRY_VERIFY(std::ranges::all_of(rowLabels(view), [](const QLabel* label) { return label->isVisible(); }));
        // Activating the layout places every row before positions are read, so the sort by y
        // reflects the final order.
        view.layout()->activate();
        QList<QLabel*> labels = rowLabels(view);
        std::sort(labels.begin(), labels.end(), [&](const QLabel* a, const QLabel* b) {
            return a->mapTo(&view, QPoint()).y() < b->mapTo(&view, QPoint()).y();
        });
        QStringList shown;
        for (const QLabel* label : labels) {
            QTextDocument document;
            document.setHtml(label->text());
            shown << document.toPlainText();
        }
        // The first, middle and last rows are checked: the appended bullet is shown without its
        // marker and after all 300 lines.
        QCOMPARE(shown.first(), QStringLiteral("Line 0"));
        QCOMPARE(shown.at(150), QStringLiteral("Line 150"));
        QCOMPARE(shown.last(), QStringLiteral("Last"));
    }

    // A row keeps its height for a width, so a streamed answer does not lay every row out again
    // at every piece; the height must still follow the width, the text and the font, or rows
    // would overlap or leave gaps.
    void rowHeightFollowsWidthTextAndFont()
    {
        SummaryMarkdown view(nullptr);
        view.setMarkdown(QStringLiteral("- We agreed to ship on **Friday** after the review"));
        // This is the only row, a bullet; the same widget is checked again after the text grows.
        QLabel* row = rowLabels(view).first();
        // A new label with the same font and text has no remembered heights, so its heightForWidth
        // is the reference value.
        const auto asFresh = [row](int width) {
            QLabel fresh;
            fresh.setWordWrap(true);
            fresh.setTextFormat(Qt::RichText);
            fresh.setFont(row->font());
            fresh.setText(row->text());
            return fresh.heightForWidth(width);
        };
        // Widths 90 and 500 come back after other widths, so a height remembered for the wrong
        // width would show up here.
        const QList<int> widths { 90, 500, 90, 1200, 500 };
        for (const int width : widths)
            QCOMPARE(row->heightForWidth(width), asFresh(width));
        // A narrow column wraps to more lines, so at 90 pixels the row must be taller than at
        // 1200.
        QVERIFY(row->heightForWidth(90) > row->heightForWidth(1200));

        view.appendMarkdown(u" and to write the release notes, the changelog and the announcement before then");
        // Appending to the last line keeps the same label widget rather than making a new one.
        QCOMPARE(rowLabels(view).first(), row);
        for (const int width : widths)
            QCOMPARE(row->heightForWidth(width), asFresh(width));

        QFont larger = row->font();
        // pixelSize() is -1 when the font is sized in points, so the size is doubled in whichever
        // unit the font uses.
        if (larger.pixelSize() > 0)
            larger.setPixelSize(larger.pixelSize() * 2);
        else
            larger.setPointSizeF(larger.pointSizeF() * 2);
        row->setFont(larger);
        for (const int width : widths)
            QCOMPARE(row->heightForWidth(width), asFresh(width));
    }

    void longLineShowsAllItsTextInTheColumn_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("cut");
        // 300 copies of the 28-character phrase make 8400 characters of plain words.
        const QString words = QStringLiteral("we agreed to ship on Friday ").repeated(300);
        QTest::newRow("ordinary") << QStringLiteral("We agreed to ship on **Friday** after the review.") << false;
        QTest::newRow("words and links") << words
                + QStringLiteral("see [the **notes**](https://notes.test/x) or [Sign in](quillet://auth?t=1) ") + words
                + QStringLiteral("<https://notes.test/y>")
                                         << true;
        // 20000 unmatched brackets and 7000 lone stars are markup that never closes.
        QTest::newRow("brackets") << QString(20000, QLatin1Char('[')) << true;
        QTest::newRow("stars") << QStringLiteral("*a ").repeated(7000) << true;
        QTest::newRow("one long word in a bullet") << QStringLiteral("- ") + QString(9000, QChar(0x00e9)) << true;
        QTest::newRow("emphasis over the whole line")
            << QStringLiteral("**") + words.trimmed() + QStringLiteral("**") << true;
        // This row repeats a four-byte UTF-8 sequence 5000 times; each repeat takes two QChar
        // units, so a cut could fall between them.
        QTest::newRow("surrogate pairs") << QString::fromUtf8("\xf0\x9f\x93\x85").repeated(5000) << true;
    }

    // A very long line must show all its text, in order, inside the column at the smallest
    // window, however it is split into rows to keep it quick; it may arrive in two halves.
    void longLineShowsAllItsTextInTheColumn()
    {
        QFETCH(QString, line);
        QFETCH(bool, cut);
        RecordingUrlOpener browser;
        QScrollArea scroll;
        scroll.setWidgetResizable(true);
        scroll.resize(320, 500);
        // setWidget gives the scroll area ownership of view, so no delete is needed; browser
        // records the links the view asks to open.
        auto* view = new SummaryMarkdown(&browser);
        scroll.setWidget(view);
        scroll.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scroll));
        // The first half is set and the second appended, so the long line also arrives as a
        // growing text.
        view->setMarkdown(line.left(line.size() / 2));
        view->appendMarkdown(QStringView(line).sliced(line.size() / 2));
        QCOMPARE(view->blocks().size(), 1);
        // expected is the line's text with markup removed, as InlineRun parses it; the pieces must
        // together show exactly this.
        QString expected;
        for (const Run& run : InlineRun::parse(view->blocks().first().text))
            expected += run.text;

        // A line that is not cut stays one QLabel row and makes no QTextBrowser.
        if (!cut) {
            QCOMPARE(view->findChildren<QTextBrowser*>().size(), 0);
            QCOMPARE(rowLabels(*view).size(), 1);
            return;
        }
        // A cut line is shown only by QTextBrowser pieces, with no QLabel row.
        QCOMPARE(rowLabels(*view).size(), 0);
        // The rest of the pieces come between events, after the first, and each is laid out.
        const auto pieces = [view] {
            QList<QTextBrowser*> pieces = view->findChildren<QTextBrowser*>();
            std::stable_sort(pieces.begin(), pieces.end(), [view](const QTextBrowser* a, const QTextBrowser* b) {
                return a->mapTo(view, QPoint()).y() < b->mapTo(view, QPoint()).y();
            });
            return pieces;
        };
        // settled is true only when no piece overlaps the one above, each piece is as tall as its
        // document, and together they show almost all of expected.
        const auto settled = [&] {
            qsizetype shown = 0;
            int bottom = 0;
            for (QTextBrowser* piece : pieces()) {
                shown += piece->toPlainText().size();
                // Nothing is cut off below a piece or hidden under the next.
                const QRect place(piece->mapTo(view, QPoint()), piece->size());
                if (place.top() < bottom || place.height() < qCeil(piece->document()->size().height()))
                    return false;
                bottom = place.bottom();
            }
            // Up to two characters per piece may be missing, for the whitespace dropped where a
            // piece ends.
            return shown + 2 * pieces().size() >= expected.size();
        };
        // Up to 20 seconds are allowed for the later pieces, made between events, to appear and be
        // laid out.
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 20000);
        QVERIFY(pieces().size() > 1);
        // The view is no wider than the scroll area's viewport, so the line wraps in the 320-pixel
        // window instead of scrolling sideways.
        QVERIFY(view->width() <= scroll.viewport()->width());

        // The text in order, whole; only the space where a piece ends may go, as at any wrap.
        qsizetype at = 0;
        QSet<QString> anchors;
        for (QTextBrowser* piece : pieces()) {
            // The right edge of each piece stays within the view.
            QVERIFY(piece->mapTo(view, QPoint(piece->width(), 0)).x() <= view->width());
            const QString text = piece->toPlainText();
            // Whitespace in expected is skipped only where the piece does not start with it, which
            // allows the space lost at a cut.
            while (at < expected.size() && expected[at].isSpace() && !text.startsWith(expected[at]))
                ++at;
            QCOMPARE(QStringView(expected).mid(at, text.size()), text);
            at += text.size();
            // Every link anchor in every piece is collected, so links are checked wherever the
            // cuts fell.
            for (QTextBlock block = piece->document()->begin(); block.isValid(); block = block.next()) {
                for (auto it = block.begin(); !it.atEnd(); ++it) {
                    if (it.fragment().charFormat().isAnchor())
                        anchors.insert(it.fragment().charFormat().anchorHref());
                }
            }
        }
        // Reaching the end of expected means every character was shown once, in order, with
        // nothing left over.
        QCOMPARE(at, expected.size());
        // Only the "words and links" row contains links; of its four, only the two https ones
        // become anchors.
        if (QTest::currentDataTag() == QByteArrayLiteral("words and links")) {
            QCOMPARE(anchors, (QSet<QString> { "https://notes.test/x", "https://notes.test/y" }));
            // Three URLs are sent to the first piece's anchorClicked signal, and only the https
            // one may reach the opener.
            for (const char* link : { "quillet://auth?t=1", "file:///etc/passwd", "https://notes.test/x" })
                emit pieces().first()->anchorClicked(QUrl(QString::fromLatin1(link)));
            QCOMPARE(browser.opened, QList<QUrl> { QUrl(QStringLiteral("https://notes.test/x")) });
        } else {
            QVERIFY(anchors.isEmpty());
        }
    }

    // A long line that streams in pieces of any size ends shown exactly as the whole line shown
    // at once: markup that closes pieces later, lone markers, escapes, a link and code across
    // the places where the line is cut.
    void longLineGrownEndsAsTheWhole()
    {
        const QString words = QStringLiteral("we agreed to ship on Friday ").repeated(120);
        // Bold, emphasis, a link with code, inline code, an escaped star and lone markers each
        // span 3360 characters, so they cross the places where the line is cut.
        const QString line = QStringLiteral("- **") + words + QStringLiteral("** then *one ") + words
            + QStringLiteral("see [the `notes`](https://notes.test/x) and `a ") + words + QStringLiteral("b` end \\*")
            + words + QStringLiteral("_lone [ ( ") + words + QStringLiteral("__");
        const auto pieces = [](const SummaryMarkdown& view) {
            QStringList html;
            for (const QTextBrowser* piece : view.findChildren<QTextBrowser*>())
                html.append(piece->toHtml());
            return html;
        };
        // The pieces after the first few are made between events: wait until they hold the line.
        qsizetype shownLength = 0;
        // mid(2) drops the "- " bullet marker, which is not part of the shown text.
        for (const Run& run : InlineRun::parse(line.mid(2)))
            shownLength += run.text.size();
        const auto shownByPieces = [](const SummaryMarkdown& view) {
            qsizetype length = 0;
            for (const QTextBrowser* piece : view.findChildren<QTextBrowser*>())
                length += piece->toPlainText().size();
            return length;
        };
        SummaryMarkdown whole(nullptr);
        // The heading makes the long line the second block, so a cut line that follows another
        // block is tested.
        whole.setMarkdown(QStringLiteral("# Answer\n") + line);
        QTRY_COMPARE(shownByPieces(whole), shownLength);
        // The line must be cut into more than five pieces for the comparison to cross several
        // cuts.
        QVERIFY(pieces(whole).size() > 5);
        // A fixed seed gives the same piece sizes on every run, so a failure can be repeated.
        QRandomGenerator random(3);
        for (int round = 0; round < 4; ++round) {
            SummaryMarkdown grown(nullptr);
            grown.setMarkdown(QStringLiteral("# Answer\n"));
            for (qsizetype at = 0; at < line.size();) {
                // bounded(n) returns 0 to n-1, so round 0 appends 1 to 8 characters at a time and
                // later rounds 1 to 700.
                const qsizetype piece = 1 + random.bounded(round == 0 ? 8 : 700);
                grown.appendMarkdown(QStringView(line).mid(at, piece));
                at += piece;
            }
            QCOMPARE(grown.blocks(), whole.blocks());
            QTRY_COMPARE(shownByPieces(grown), shownLength);
            // After random-sized appends, every piece must hold the same HTML as the piece made
            // from the whole line.
            QCOMPARE(pieces(grown), pieces(whole));
        }
    }

    // A long line grows at its end: the pieces it was cut into before what was added stay as
    // they were, however long the line, and only the last is made again.
    void longLineGrowsAtItsEnd_data()
    {
        QTest::addColumn<QString>("line");
        QRandomGenerator random(4);
        const QStringList words = { "budget", "we", "ship", "the", "release", "next", "week", "\U0001f680" };
        QString said;
        // Words are added until the text reaches 60000 QChar units; the last entry in words is
        // outside the Basic Multilingual Plane, so it takes two units.
        while (said.size() < 60000)
            said += words.at(random.bounded(int(words.size()))) + QLatin1Char(' ');
        QTest::newRow("heading") << QStringLiteral("## ") + said;
        QTest::newRow("paragraph") << said;
        QTest::newRow("bold after a lone bracket") << QStringLiteral("[") + QStringLiteral("**a** ").repeated(10000);
        QTest::newRow("a run of stars") << QStringLiteral("Totals ") + QString(60000, QLatin1Char('*'));
    }

    void longLineGrowsAtItsEnd()
    {
        QFETCH(QString, line);
        QScrollArea scroll;
        scroll.setWidgetResizable(true);
        scroll.resize(600, 500);
        auto* view = new SummaryMarkdown(nullptr);
        scroll.setWidget(view);
        scroll.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scroll));
        // All but the last 200 characters are set at once; the loop then appends them in two steps
        // of 100.
        const qsizetype first = line.size() - 200;
        view->setMarkdown(line.left(first));
        const auto pieces = [view] {
            QList<std::pair<const QTextBrowser*, QString>> made;
            for (const QTextBrowser* piece : view->findChildren<QTextBrowser*>())
                made.append({ piece, piece->toHtml() });
            return made;
        };
        // The pieces after the first few come between events.
        const Block& block = view->blocks().first();
        // A heading is shown in capitals, and capitals can change a text's length, so its shown
        // length is taken from toUpper() rather than from the source.
        const qsizetype shown = block.kind == Block::Kind::heading ? block.text.toUpper().size()
                                                                   : SummaryMarkdown::plainText(block.text).size();
        const auto shownByPieces = [view] {
            qsizetype length = 0;
            for (const QTextBrowser* piece : view->findChildren<QTextBrowser*>())
                length += piece->toPlainText().size();
            return length;
        };
        // The appends are only measured once every piece of the first text has been made.
        QTRY_COMPARE_WITH_TIMEOUT(shownByPieces(), shown, 20000);
        for (qsizetype at = first; at < line.size(); at += 100) {
            const auto before = pieces();
            view->appendMarkdown(QStringView(line).mid(at, 100));
            const auto after = pieces();
            // Appending at the end never removes a piece.
            QVERIFY(after.size() >= before.size());
            qsizetype changed = 0;
            for (qsizetype i = 0; i < before.size(); ++i)
                changed += after.at(i) != before.at(i) ? 1 : 0;
            QVERIFY2(
                changed <= 1, qPrintable(QStringLiteral("%1 of %2 pieces made again").arg(changed).arg(before.size())));
        }
    }

    void editedTextShowsItsLinesInOrder_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QStringList lines;
        for (int i = 0; i < 38; ++i)
            lines << QStringLiteral("Line %1").arg(i);
        // 38 numbered lines, joined without a trailing newline.
        const QString numbered = lines.join(QLatin1Char('\n'));
        QStringList headed = lines;
        headed[35] = QStringLiteral("- [x] Next");
        headed[3] = QStringLiteral("- Three");
        QTest::newRow("shorter") << numbered << QStringLiteral("Line 0\n- Gone");
        QTest::newRow("longer") << QStringLiteral("Line 0\n- Gone") << numbered;
        QTest::newRow("kinds change far down") << numbered << headed.join(QLatin1Char('\n'));
        // An empty text must leave no rows at all.
        QTest::newRow("emptied") << numbered << QString();
    }

    // The rows of a text that changes anywhere (a summary written again) come in the text's
    // order, with nothing left over from the text before.
    void editedTextShowsItsLinesInOrder()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        const auto shownInOrder = [](const SummaryMarkdown& view) {
            QList<QLabel*> labels = rowLabels(view);
            std::sort(labels.begin(), labels.end(), [&](const QLabel* a, const QLabel* b) {
                return a->mapTo(&view, QPoint()).y() < b->mapTo(&view, QPoint()).y();
            });
            QStringList shown;
            for (const QLabel* label : labels) {
                QTextDocument document;
                document.setHtml(label->text());
                // Shown text is lowercased, as expected is below, because headings are shown in
                // capitals.
                shown << document.toPlainText().toLower();
            }
            return shown;
        };
        SummaryMarkdown fresh(nullptr);
        fresh.setMarkdown(after);
        QStringList expected;
        // expected is the block texts of a view given only the new text, so it holds no markers.
        for (const Block& block : fresh.blocks())
            expected << block.text.toLower();

        SummaryMarkdown view(nullptr);
        view.resize(400, 900);
        // The first text is set before the view is shown, and the second after, so the change goes
        // through the path for a view already on screen.
        view.setMarkdown(before);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setMarkdown(after);
        QTRY_COMPARE(shownInOrder(view), expected);
        // Equal height to a fresh view means no rows from the earlier text remain in the layout.
        QCOMPARE(view.heightForWidth(400), fresh.heightForWidth(400));
    }

    void boldRunsAreFullPrimary()
    {
        SummaryMarkdown view(nullptr);
        view.setMarkdown(QStringLiteral("**Owner:** Lan"));
        const QList<QLabel*> labels = rowLabels(view);
        QCOMPARE(labels.size(), 1);
        const auto runs = shownRuns(*labels.first());
        // The bold label and the rest of the line become two fragments, with the markers dropped.
        QCOMPARE(runs.size(), 2);
        const QColor ink = Quillet::primary(view.palette());
        QCOMPARE(runs.at(0).first, QStringLiteral("Owner:"));
        // The bold run has the primary colour exactly, alpha included.
        QCOMPARE(runs.at(0).second.rgba(), ink.rgba());
        QCOMPARE(runs.at(1).first, QStringLiteral(" Lan"));
        QCOMPARE(runs.at(1).second.rgb(), ink.rgb());
        // The plain run has the same RGB as primary but 82 percent of its alpha, within 0.01.
        QVERIFY(qAbs(runs.at(1).second.alphaF() - 0.82 * ink.alphaF()) < 0.01);

        // A bold link is coloured as a link, as one that is not bold.
        view.setMarkdown(QStringLiteral("[Q2 plan](https://notes.test/q2) and **[Q3 plan](https://notes.test/q3)**"));
        const auto linked = shownRuns(*rowLabels(view).first());
        QCOMPARE(linked.first().first, QStringLiteral("Q2 plan"));
        QCOMPARE(linked.last().first, QStringLiteral("Q3 plan"));
        // The bold link's colour equals the plain link's, and neither is the primary ink.
        QCOMPARE(linked.last().second, linked.first().second);
        QVERIFY(linked.last().second.rgb() != ink.rgb());
    }

    void modelTextIsShownAsTyped_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("shown");
        // HTML tags in model text are shown as the characters typed, not obeyed.
        QTest::newRow("tags") << "<b>x</b> & <i>y</i>"
                              << "<b>x</b> & <i>y</i>";
        QTest::newRow("image") << "<img src=x onerror=alert(1)>"
                               << "<img src=x onerror=alert(1)>";
        // Entity references are decoded once: "&lt;" shows as "<" and "&amp;lt;" shows as "&lt;".
        QTest::newRow("references") << "&lt;script&gt; &amp;lt;"
                                    << "<script> &lt;";
        // A link target with spaces is not taken as a link, so the brackets stay as typed.
        QTest::newRow("no link") << "[Slides](to be shared)"
                                 << "[Slides](to be shared)";
        // "***" closes the inner emphasis and the outer bold together, leaving no stars.
        QTest::newRow("shared closing run") << "**foo *bar***"
                                            << "foo bar";
        // The task marker is removed, but the tags in the task's text are shown as typed.
        QTest::newRow("task") << "- [x] <u>Send</u>"
                              << "<u>Send</u>";
        // Heading text gets no inline parsing: the stars stay and it is shown in capitals.
        QTest::newRow("heading not parsed") << "## **Next steps**"
                                            << "**NEXT STEPS**";
    }

    void modelTextIsShownAsTyped()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, shown);
        SummaryMarkdown view(nullptr);
        view.setMarkdown(markdown);
        const QList<QLabel*> labels = rowLabels(view);
        QCOMPARE(labels.size(), 1);
        QTextDocument document;
        // A row may be plain or rich text, so it is read back in the format the label uses.
        if (labels.first()->textFormat() == Qt::RichText)
            document.setHtml(labels.first()->text());
        else
            document.setPlainText(labels.first()->text());
        QCOMPARE(document.toPlainText(), shown);
    }

    // Only web pages are opened; "quillet:" would sign the user into whoever wrote the link.
    void onlyWebLinksOpen()
    {
        RecordingUrlOpener browser;
        SummaryMarkdown view(&browser);
        view.setMarkdown(QStringLiteral("[Sign in](quillet://auth?token=stolen) then [notes](https://notes.test/x) "
                                        "or [file](file:///etc/passwd) or [host](https:relative)"));
        const QString html = rowLabels(view).first()->text();
        // Links with other schemes are left out of the label's HTML entirely.
        QVERIFY(!html.contains(QStringLiteral("quillet:")));
        QVERIFY(!html.contains(QStringLiteral("file:")));
        // "https:relative" has no host after the scheme, so only the full https link is kept as an
        // anchor.
        QVERIFY(html.contains(QStringLiteral("href=\"https://notes.test/x\"")));

        // Whatever reaches the link handler, only the web page is opened.
        for (const char* link : { "quillet://auth?token=stolen", "file:///etc/passwd", "https:relative", "not a url",
                 "https://notes.test/x" })
            emit rowLabels(view).first()->linkActivated(QString::fromLatin1(link));
        // Of the five strings sent to linkActivated, only the full https URL reaches the opener,
        // once.
        QCOMPARE(browser.opened, QList<QUrl> { QUrl(QStringLiteral("https://notes.test/x")) });
    }

    // A screen reader reads headings as headings and tasks as check boxes, ticked when done,
    // named by their text without its marks; a task ticked later reads ticked.
    void screenReaderReadsHeadingsAndTasks()
    {
        SummaryMarkdown view(nullptr);
        view.setMarkdown(QStringLiteral("## Action items\n- [ ] Send the **deck**\n- [x] Book the room\nAll *good*."));
        QAccessibleInterface* root = AccessibleTree::of(&view);
        const auto ofRole = [&](QAccessible::Role role) {
            return AccessibleTree::findAll(root, [&](QAccessibleInterface* item) { return item->role() == role; });
        };
        // The heading is named without its "## " marker.
        QCOMPARE(AccessibleTree::names(ofRole(QAccessible::Heading)), QStringList { "Action items" });
        const QList<QAccessibleInterface*> tasks = ofRole(QAccessible::CheckBox);
        QCOMPARE(AccessibleTree::names(tasks), (QStringList { "Send the deck", "Book the room" }));
        QVERIFY(tasks.at(0)->state().checkable);
        QVERIFY(!tasks.at(0)->state().checked);
        QVERIFY(tasks.at(1)->state().checkable);
        QVERIFY(tasks.at(1)->state().checked);
        // The plain line is read as static text, named without its emphasis markers.
        QVERIFY(AccessibleTree::find(root, [](QAccessibleInterface* item) {
            return item->role() == QAccessible::StaticText && AccessibleTree::name(item) == QStringLiteral("All good.");
        }));

        // The spy records accessibility events from here on, so only those from the second
        // setMarkdown are seen.
        AccessibleTree::EventSpy told;
        view.setMarkdown(QStringLiteral("## Action items\n- [x] Send the **deck**\n- [x] Book the room\nAll *good*."));
        // The interface found before the change is still the one for the first task and now reads
        // checked, so the same item was updated rather than replaced.
        QVERIFY(tasks.at(0)->state().checked);
        QVERIFY(
            std::any_of(told.events().cbegin(), told.events().cend(), [](const AccessibleTree::EventSpy::Event& event) {
                return event.type == QAccessible::StateChanged && event.name == QStringLiteral("Send the deck");
            }));
    }

    void headingSpacingAndGrowingText()
    {
        SummaryMarkdown view(nullptr);
        view.resize(400, 600);
        view.setMarkdown(QStringLiteral("## Summary\nWe agreed.\n## Next"));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QList<QLabel*> labels = rowLabels(view);
        QCOMPARE(labels.size(), 3);
        // The first heading sits at the very top, with no space above it.
        QCOMPARE(labels.at(0)->mapTo(&view, QPoint()).y(), 0);
        // The paragraph label sits inside its own row widget, so the gap is measured from that
        // row's bottom.
        const QWidget* paragraphRow = labels.at(1)->parentWidget();
        // QRect::bottom() is top plus height minus 1, so the extra 1 gives the count of empty
        // pixels before the next heading's top.
        const int gap = labels.at(2)->mapTo(&view, QPoint()).y() - paragraphRow->geometry().bottom() - 1;
        QCOMPARE(gap, 22);

        // Growing at the end keeps the rows already shown.
        view.setMarkdown(QStringLiteral("## Summary\nWe agreed.\n## Next steps\n- Ship"));
        const QList<QLabel*> grown = rowLabels(view);
        QCOMPARE(grown.size(), 4);
        // The three labels already shown are the same widgets, in the same order, after the text
        // grows.
        QCOMPARE(grown.mid(0, 3), labels);
    }
};

QUILLET_WIDGET_TEST_MAIN(TestSummaryMarkdown)
#include "TestSummaryMarkdown.moc"
