/*
 * Tests the markdown reader at two levels: MarkdownBlock::parse splits text into heading, bullet,
 * task and paragraph blocks, and InlineRun::parse splits one line into styled runs. It also tests
 * InlineRuns, which holds a line that grows through append. After every append its runs() must
 * equal a fresh InlineRun::parse of the same prefix. append returns a count of leading shown
 * characters whose runs it left unchanged, and upTo and shownLength check that count. The describe
 * helpers turn blocks and runs into short strings, so each table row states its expected result as
 * a plain QStringList.
 */
#include "markdown/InlineRuns.h"
#include "markdown/MarkdownBlock.h"
#include "support/TestMain.h"

#include <QRandomGenerator>

namespace {

using Block = MarkdownBlock;
using Run = InlineRun;

// Blocks as "kind:text", with "task:" or "done:" for tasks.
QStringList describe(const QList<Block>& blocks)
{
    // One entry per block, in input order; a kind outside the four cases adds nothing.
    QStringList out;
    for (const Block& block : blocks) {
        switch (block.kind) {
        case Block::Kind::heading:
            out << QStringLiteral("heading:") + block.text;
            break;
        case Block::Kind::bullet:
            out << QStringLiteral("bullet:") + block.text;
            break;
        case Block::Kind::task:
            // The done flag only picks the prefix, so an unfinished and a finished task with the
            // same text differ only in "task:" and "done:".
            out << (block.done ? QStringLiteral("done:") : QStringLiteral("task:")) + block.text;
            break;
        case Block::Kind::paragraph:
            out << QStringLiteral("paragraph:") + block.text;
            break;
        }
    }
    return out;
}

// Runs as "text" with markers: *strong*, _emphasis_, `code`, ~strike~, [text](link).
QStringList describe(const QList<Run>& runs)
{
    QStringList out;
    for (const Run& run : runs) {
        // Markers wrap from the inside out: code, then emphasis, then strong, then strikethrough,
        // with the link outermost. A run that is both strong and emphasised, with text "b",
        // becomes "_b_" and then "*_b_*".
        QString text = run.text;
        if (run.code)
            text = '`' + text + '`';
        if (run.emphasis)
            text = '_' + text + '_';
        if (run.strong)
            text = '*' + text + '*';
        if (run.strikethrough)
            text = '~' + text + '~';
        if (!run.link.isEmpty())
            text = '[' + text + "](" + run.link + ')';
        out << text;
    }
    return out;
}

// The runs cut after this many characters of their text: what is shown up to there, styles
// and all.
QList<Run> upTo(QList<Run> runs, qsizetype length)
{
    // Each run is cut to what is left of the budget, and the budget drops by the kept size. Runs
    // "ab" and "cd" cut at 3 give "ab" and "c"; a length of 0 or less gives an empty list.
    QList<Run> cut;
    for (Run& run : runs) {
        // The check comes before truncating, so a run is never added with a budget already spent.
        // An empty-text run met while budget remains is still kept, which keeps its styles in the
        // comparison.
        if (length <= 0)
            break;
        run.text.truncate(length);
        length -= run.text.size();
        cut.append(run);
    }
    return cut;
}

// Total characters shown across all runs, with markers and link targets not counted. The growing
// tests compare this to the unchanged count that append returns.
qsizetype shownLength(const QList<Run>& runs)
{
    qsizetype length = 0;
    for (const Run& run : runs)
        length += run.text.size();
    return length;
}

} // namespace

// Data-driven Qt tests: each _data slot fills a table, and the slot of the same name runs once per
// row with QFETCH reading its columns.
class TestMarkdown final : public QObject
{
    Q_OBJECT

private slots:
    void parsesLines_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("blocks");
        // Only one to three hashes followed by a space make a heading. Four hashes, a missing
        // space, hashes alone or a tab after the hash all leave the line as paragraph text.
        QTest::newRow("heading 1") << "# Decisions" << QStringList { "heading:Decisions" };
        QTest::newRow("heading 3") << "### Decisions" << QStringList { "heading:Decisions" };
        QTest::newRow("four hashes") << "#### Decisions" << QStringList { "paragraph:#### Decisions" };
        QTest::newRow("no space") << "#Decisions" << QStringList { "paragraph:#Decisions" };
        QTest::newRow("hashes only") << "##" << QStringList { "paragraph:##" };
        QTest::newRow("tab after hash") << "#\tDecisions" << QStringList { "paragraph:#\tDecisions" };
        QTest::newRow("spaced heading") << "#   Spaced" << QStringList { "heading:Spaced" };
        // Only "-" or "*" followed by a space opens a bullet. The item text is trimmed at both
        // ends.
        QTest::newRow("bullet trimmed") << "  - item  " << QStringList { "bullet:item" };
        QTest::newRow("star bullet") << "* item" << QStringList { "bullet:item" };
        // "+", "-" without a space and "---" are not bullets, and bold markers at the start of a
        // paragraph are kept as written, since block parsing leaves inline markup alone.
        QTest::newRow("no bullet") << "-item\n+ item\n---\n**Owner:** Lan"
                                   << QStringList { "paragraph:-item", "paragraph:+ item", "paragraph:---",
                                          "paragraph:**Owner:** Lan" };
        // Both "x" and "X" mark a task done, no space is needed after "]", and "- [x]" with
        // nothing after it gives a done task with empty text.
        QTest::newRow("tasks") << "- [ ] Send notes\n* [X] Send notes\n- [x]Send notes\n- [x]"
                               << QStringList { "task:Send notes", "done:Send notes", "done:Send notes", "done:" };
        // A box with any other character stays in a plain bullet's text. A box without a bullet,
        // and a numbered line, are paragraphs.
        QTest::newRow("not tasks") << "- [-] maybe\n[ ] Send notes\n1. First"
                                   << QStringList { "bullet:[-] maybe", "paragraph:[ ] Send notes",
                                          "paragraph:1. First" };
        QTest::newRow("empty") << "" << QStringList {};
        // Lines holding only whitespace, an ideographic space included, produce no block, as does
        // empty input.
        QTest::newRow("blank lines") << " \n\t\n\u3000" << QStringList {};
        // CRLF splits lines like LF, and the CR is not left in the text.
        QTest::newRow("crlf") << "a\r\nb" << QStringList { "paragraph:a", "paragraph:b" };
        // Blank lines between paragraphs give no block and do not merge the neighbours.
        QTest::newRow("blank lines join nothing") << "a\n\n\nb" << QStringList { "paragraph:a", "paragraph:b" };
        // A lone CR does not split a line and stays inside the paragraph text.
        QTest::newRow("lone cr") << "a\rb" << QStringList { "paragraph:a\rb" };
        // No-break, em and ideographic spaces are trimmed like ASCII ones before the bullet is
        // recognised.
        QTest::newRow("unicode spaces") << "\u00a0\u2003- item\u3000" << QStringList { "bullet:item" };
    }

    void parsesLines()
    {
        QFETCH(QString, markdown);
        QFETCH(QStringList, blocks);
        QCOMPARE(describe(MarkdownBlock::parse(markdown)), blocks);
    }

    void parsesInlineRuns_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("runs");
        // Strong text is its own run, and the text after it is a separate unstyled run.
        QTest::newRow("bold lead") << "**Owner:** Lan" << QStringList { "*Owner:*", " Lan" };
        QTest::newRow("underscore bold") << "__done__ now" << QStringList { "*done*", " now" };
        QTest::newRow("emphasis") << "a *b* c" << QStringList { "a ", "_b_", " c" };
        // Styles split the text into runs wherever they change: strong spans all three runs here,
        // and only the middle one adds emphasis.
        QTest::newRow("nested") << "**a *b* c**" << QStringList { "*a *", "*_b_*", "* c*" };
        QTest::newRow("strong emphasis") << "***both***" << QStringList { "*_both_*" };
        // Underscores between word characters mark nothing.
        QTest::newRow("words with underscores") << "snake_case_name" << QStringList { "snake_case_name" };
        // Markers with no partner, and a star between spaces, stay as literal text.
        QTest::newRow("unclosed") << "**open and 2 * 3" << QStringList { "**open and 2 * 3" };
        QTest::newRow("space inside") << "** not bold**" << QStringList { "** not bold**" };
        // Inside backticks, star markers are text, and the backticks are dropped from the run's
        // text.
        QTest::newRow("code keeps markers") << "run `**x**` now" << QStringList { "run ", "`**x**`", " now" };
        // A backslash makes the next marker literal and is itself removed.
        QTest::newRow("escapes") << "\\*not\\* \\_this\\_" << QStringList { "*not* _this_" };
        QTest::newRow("strike") << "~~gone~~ ~kept~" << QStringList { "~gone~", " ~kept~" };
        // The quoted title is dropped from the link. Each run inside the brackets carries the same
        // link along with its own styles.
        QTest::newRow("link") << "see [the **doc**](https://x.test/a?b=1 \"t\")"
                              << QStringList { "see ", "[the ](https://x.test/a?b=1)",
                                     "[*doc*](https://x.test/a?b=1)" };
        // An angle-bracket URL becomes a link whose text is the URL; an HTML tag stays as it is.
        QTest::newRow("autolink") << "<https://x.test>" << QStringList { "[https://x.test](https://x.test)" };
        QTest::newRow("tags are text") << "<b>x</b>" << QStringList { "<b>x</b>" };
        // Brackets not followed by a destination are plain text.
        QTest::newRow("brackets without link") << "[x] and [y]" << QStringList { "[x] and [y]" };
    }

    void parsesInlineRuns()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, runs);
        QCOMPARE(describe(InlineRun::parse(line)), runs);
    }

    // What CommonMark makes of model text: the runs, and the same runs after every character of
    // the line streamed in one at a time.
    void readsAsCommonMark_data()
    {
        // The same two columns as the inline table. The test slot checks each row both parsed at
        // once and grown one character at a time.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("runs");
        // A closing run shared by bold and italic gives up one or two markers at a time.
        QTest::newRow("italic inside bold") << "**foo *bar***" << QStringList { "*foo *", "*_bar_*" };
        QTest::newRow("bold inside italic") << "***Owner:** Lan*" << QStringList { "*_Owner:_*", "_ Lan_" };
        QTest::newRow("italic closing bold") << "**Owner: *Lan***" << QStringList { "*Owner: *", "*_Lan_*" };
        // Strong inside emphasis gives three runs, and all three keep the outer emphasis.
        QTest::newRow("bold in the middle") << "*foo**bar**baz*" << QStringList { "_foo_", "*_bar_*", "_baz_" };
        QTest::newRow("rule of three") << "*foo**bar*" << QStringList { "_foo**bar_" };
        QTest::newRow("inside a word") << "foo***bar***baz" << QStringList { "foo", "*_bar_*", "baz" };
        // The longer side keeps its extra marker as literal text, before or after the styled run.
        QTest::newRow("one marker left before") << "**foo*" << QStringList { "*", "_foo_" };
        QTest::newRow("one marker left after") << "*foo**" << QStringList { "_foo_", "*" };
        QTest::newRow("italic in italic") << "*foo *bar**" << QStringList { "_foo bar_" };
        QTest::newRow("lone marker inside bold") << "**foo*bar**" << QStringList { "*foo*bar*" };
        QTest::newRow("underscores inside words")
            << "_foo_bar_baz_ __foo__bar" << QStringList { "_foo_bar_baz_", " __foo__bar" };
        QTest::newRow("underscores nested") << "__foo_ bar_" << QStringList { "_foo bar_" };
        // A closer inside a link's text never pairs with an opener before the link; inside a
        // "[" that makes no link it may.
        QTest::newRow("closer inside a link")
            << "*a [b* c](https://x.test)" << QStringList { "*a ", "[b* c](https://x.test)" };
        QTest::newRow("closer inside brackets") << "*a [b* c" << QStringList { "_a [b_", " c" };
        // Read as it grows, a "[" or a backtick run may find its partner long after it.
        QTest::newRow("link after a waiting bracket")
            << "[a *b [c](https://x.test) d* e](https://y.test)"
            << QStringList { "[a ", "_b _", "[_c_](https://x.test)", "_ d_", " e](https://y.test)" };
        QTest::newRow("code after waiting brackets")
            << "[a `b [c]` d](https://x.test) `e"
            << QStringList { "[a ](https://x.test)", "[`b [c]`](https://x.test)", "[ d](https://x.test)", " `e" };

        // Named references decode to their characters, &nbsp; to a no-break space included.
        QTest::newRow("named references") << "Tom &amp; Jerry &copy; Caf&eacute;&nbsp;&hellip;"
                                          << QStringList { "Tom & Jerry \u00a9 Caf\u00e9\u00a0\u2026" };
        QTest::newRow("numeric references") << "It&#39;s &#x27;x&#X27; &#65;" << QStringList { "It's 'x' A" };
        // Code point zero, a surrogate and a value past U+10FFFF become U+FFFD; the eight-digit
        // reference is left as written.
        QTest::newRow("no such character")
            << "&#0; &#xD800; &#x110000; &#99999999;" << QStringList { "\ufffd \ufffd \ufffd &#99999999;" };
        // Unknown names, a missing ";" and empty or digitless numeric forms stay literal.
        QTest::newRow("not references") << "&unknown; &amp AT&T &; &#; &#x;"
                                        << QStringList { "&unknown; &amp AT&T &; &#; &#x;" };
        // A decoded "*" never acts as a marker, and inside code a reference is not decoded.
        QTest::newRow("references mark nothing") << "&#42;not&#42; `&amp;`" << QStringList { "*not* ", "`&amp;`" };
        QTest::newRow("case matters") << "&Amp; &Eacute; &eacute;" << QStringList { "&Amp; \u00c9 \u00e9" };
        // Every name HTML5 defines, those of two characters and past U+FFFF too; only with
        // their ";", as CommonMark reads them.
        QTest::newRow("every HTML name")
            << "&alpha; &beta; &Delta; &mu; &pi; &sum; &radic; &hearts; &AMP; &NotEqualTilde; &Afr; &copy &sum"
            << QStringList { "\u03b1 \u03b2 \u0394 \u03bc \u03c0 \u2211 \u221a \u2665 & \u2242\u0338 "
                             "\U0001d504 &copy &sum" };

        // A destination with a bare space makes no link, so the whole line stays text.
        QTest::newRow("destination with a space")
            << "[Slides](to be shared)" << QStringList { "[Slides](to be shared)" };
        QTest::newRow("address with a space") << "[report](https://example.com/Q1 report.pdf)"
                                              << QStringList { "[report](https://example.com/Q1 report.pdf)" };
        // Inside angle brackets the space is allowed and comes out percent-encoded.
        QTest::newRow("address in angle brackets") << "[report](<https://example.com/Q1 report.pdf>)"
                                                   << QStringList { "[report](https://example.com/Q1%20report.pdf)" };
        // Single-quoted and parenthesised titles are dropped like double-quoted ones, while
        // anything after the title leaves no link.
        QTest::newRow("titles") << "[a](https://x.test 'one') [b](https://y.test (two))"
                                << QStringList { "[a](https://x.test)", " ", "[b](https://y.test)" };
        QTest::newRow("text after the title")
            << "[a](https://x.test \"t\" x)" << QStringList { "[a](https://x.test \"t\" x)" };
        // Backslash escapes and references in the destination are resolved before it is stored.
        QTest::newRow("escapes and references in the address")
            << "[a](https://x.test/\\(1&amp;2)" << QStringList { "[a](https://x.test/(1&2)" };
        // An address with "@" becomes a mailto link; one ending in "-" stays text.
        QTest::newRow("e-mail") << "Ask <jonas@example.de>."
                                << QStringList { "Ask ", "[jonas@example.de](mailto:jonas@example.de)", "." };
        QTest::newRow("not e-mail") << "<jonas@example.de->" << QStringList { "<jonas@example.de->" };
    }

    void readsAsCommonMark()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, runs);
        QCOMPARE(describe(InlineRun::parse(line)), runs);
        // Growth starts from the first character, so a one-character line skips the loop and only
        // the one-shot parse is checked.
        InlineRuns grown(line.left(1));
        for (qsizetype at = 1; at < line.size(); ++at) {
            grown.append(QStringView(line).mid(at, 1));
            // Each prefix from two characters up is compared with a fresh parse of that prefix.
            QCOMPARE(describe(grown.runs()), describe(InlineRun::parse(line.left(at + 1))));
        }
    }

    // Openers without partners stay text, however many there are, and do not take the partner
    // of a later opener.
    void unmatchedOpeners_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("runs");
        // Any number of openers with no partner stay in one text run, and a later pair still
        // matches on its own.
        QTest::newRow("stars before spaces") << "*a *a *a " << QStringList { "*a *a *a " };
        QTest::newRow("then a pair") << "*a *a *a *b*" << QStringList { "*a *a *a ", "_b_" };
        QTest::newRow("strong among single") << "**a *b **c** d" << QStringList { "**a *b ", "*c*", " d" };
        QTest::newRow("brackets") << "[[[" << QStringList { "[[[" };
        // Only the innermost "[" that is followed by a destination becomes the link; the extra one
        // stays text.
        QTest::newRow("bracket before a link") << "[[a](https://x.test)" << QStringList { "[", "[a](https://x.test)" };
        QTest::newRow("escaped bracket in link text")
            << "[a\\]b](https://x.test)" << QStringList { "[a]b](https://x.test)" };
        // Balanced parentheses stay inside the destination.
        QTest::newRow("parentheses in destination")
            << "[a](https://x.test/(b)c) d" << QStringList { "[a](https://x.test/(b)c)", " d" };
        QTest::newRow("destination never closed")
            << "[a](https://x.test [b](https://y.test)" << QStringList { "[a](https://x.test ", "[b](https://y.test)" };
        // A code span closes only on a backtick run of the same length.
        QTest::newRow("backticks of another length") << "``a`b" << QStringList { "``a`b" };
        QTest::newRow("code of two backticks") << "``a`b`` c" << QStringList { "`a`b`", " c" };
        // The escaped backtick is literal, so the next two backticks form the span.
        QTest::newRow("escaped backtick opens none") << "\\``a` b" << QStringList { "`", "`a`", " b" };
        QTest::newRow("code inside emphasis") << "*a `*` b*" << QStringList { "_a _", "_`*`_", "_ b_" };
        // An unclosed code span leaves its backticks as text, and the stars after it still pair.
        QTest::newRow("unclosed code hides nothing") << "*a ``*` b*" << QStringList { "_a ``_", "` b*" };
    }

    void unmatchedOpeners()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, runs);
        QCOMPARE(describe(InlineRun::parse(line)), runs);
    }

    // Shapes of lines that grow piece by piece: after every piece they read as the line read at
    // once, and the runs before the end are said to be as they were, so that a view keeps what
    // it made of them, however long the line.
    void growingShapes_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("piece");
        QTest::addColumn<int>("reach"); // how far before the end a piece may change the runs; -1: anywhere
        QTest::addColumn<QStringList>("runs"); // the whole line's, the first three and the last three
        // Sixty copies give a 360-character body, so each line spans many appends of six
        // characters.
        const QString bold = QStringLiteral("**a** ").repeated(60);
        const QString link = QStringLiteral("(https://x.test)");
        const QString linked = QStringLiteral("](https://x.test)");
        QTest::newRow("bold after a lone bracket")
            << "[" + bold << 6 << 8 << QStringList { "[", "*a*", " ", " ", "*a*", " " };
        // Reach -1: a closing "](...)" turns every earlier run into link text, so no bound is
        // checked.
        QTest::newRow("the bracket closes as a link") << "[" + bold + "]" + link << 6 << -1
                                                      << QStringList { "[*a*" + linked, "[ " + linked, "[*a*" + linked,
                                                             "[ " + linked, "[*a*" + linked, "[ " + linked };
        QTest::newRow("the bracket closes as text")
            << "[" + bold + "] done" << 6 << 8 << QStringList { "[", "*a*", " ", " ", "*a*", " ] done" };
        QTest::newRow("markers across a link's bracket")
            << "*a [_b* c_ [d]" + link + " e*" << 1 << -1 << QStringList { "_a [_b_", " c_ ", "[d" + linked, " e*" };
        QTest::newRow("bold around a link with bold inside")
            << "**a [b **c** d]" + link + " e**" << 2 << -1 << QStringList { "*a *", "[*b c d*" + linked, "* e*" };
        QTest::newRow("no closer reaches out of a link")
            << "**a [b** c]" + link + " d**" << 3 << -1 << QStringList { "*a *", "[*b** c*" + linked, "* d*" };
        QTest::newRow("a backtick added later takes the link's bracket")
            << "*a [b* c `](https://x.test) d`" << 1 << -1 << QStringList { "_a [b_", " c ", "`](https://x.test) d`" };
        QTest::newRow("a link inside, the bracket around it is text") << "[a **b [c]" + link
                + " d** e" << 2 << -1 << QStringList { "[a ", "*b *", "[*c*" + linked, "* d*", " e" };
        // Reach 0 makes append keep every character shown before it: nothing already read may be
        // re-styled, however many stars pile up.
        QTest::newRow("a run of stars to the end")
            << "Totals " + QString(3000, u'*') << 100 << 0 << QStringList { "Totals " + QString(3000, u'*') };
        QTest::newRow("a run of underscores after a word")
            << "Totals" + QString(3000, u'_') << 100 << 0 << QStringList { "Totals" + QString(3000, u'_') };
        QTest::newRow("a run of backticks to the end")
            << "Totals `` a " + QString(3000, u'`') << 100 << 0 << QStringList { "Totals `` a " + QString(3000, u'`') };
    }

    void growingShapes()
    {
        QFETCH(QString, line);
        QFETCH(int, piece);
        QFETCH(int, reach);
        QFETCH(QStringList, runs);
        // Pieces start at the given size, and the last one is shorter when the length is not a
        // multiple; mid and left clamp at the end of the line.
        InlineRuns grown(line.left(piece));
        for (qsizetype at = piece; at < line.size(); at += piece) {
            const QList<Run> before = grown.runs();
            // same is the number of leading shown characters that append reports as unchanged.
            const qsizetype same = grown.append(QStringView(line).mid(at, piece));
            const QList<Run> whole = InlineRun::parse(line.left(at + piece));
            QCOMPARE(grown.runs(), whole);
            // The runs cut at same must match before and after the append, styles and links
            // included, not only the text.
            QVERIFY(upTo(whole, same) == upTo(before, same));
            // With a reach, the unchanged count may trail the earlier shown length by at most
            // reach. For example, 200 shown characters with reach 8 require same to be at least
            // 192.
            if (reach >= 0)
                QVERIFY2(same >= shownLength(before) - reach, qPrintable(QString::number(at)));
        }
        QStringList read = describe(grown.runs());
        // Long results are checked by their ends only: ten runs keep indices 0–2 and 7–9.
        if (read.size() > 6)
            read = read.mid(0, 3) + read.mid(read.size() - 3);
        QCOMPARE(read, runs);
    }

    // A line read as it grows has, after every piece, the runs of the line read at once: every
    // marker may find its partner in a later piece, or lose it to a longer run; a backslash at
    // the end may escape what comes next.
    void growingLineReadsAsTheWhole()
    {
        // Dense in markers, or words with a few: lone openers by the hundred, and `_` inside words.
        const QStringList alphabets = { QStringLiteral("*_~`[]()<>:\\ ab.hp"),
            QStringLiteral("**__~~``[]()<>:\\   abcd1"), QStringLiteral("*** a_b`` c"),
            QStringLiteral("_a_ b_ *c* ` x9 "), QStringLiteral("&#x3;amp*_[]()<>@.\"' a") };
        // Lines the fuzzer found, each in pieces of two.
        for (const QString& found : { QStringLiteral("`\\`` `") }) {
            // This lone line is grown two characters at a time, with the last piece shorter if
            // needed.
            InlineRuns grown(found.left(2));
            for (qsizetype at = 2; at < found.size(); at += 2) {
                grown.append(QStringView(found).mid(at, 2));
                QCOMPARE(grown.runs(), InlineRun::parse(found.left(at + 2)));
            }
        }
        // The fixed seed 17 makes the same 800 lines on every run, so a failure can be repeated.
        QRandomGenerator random(17);
        for (int line = 0; line < 800; ++line) {
            // Alphabets rotate by line number, so each of the five gets 160 lines.
            const QString& alphabet = alphabets.at(line % alphabets.size());
            QString text;
            // bounded(n) returns 0 to n-1, so every eighth line has 1 to 1200 characters and the
            // rest 1 to 80.
            const int length = 1 + random.bounded(line % 8 == 0 ? 1200 : 80);
            for (int i = 0; i < length; ++i)
                text += alphabet.at(random.bounded(int(alphabet.size())));
            // The first prefix is 1 to size characters; when it is the whole text, the while loop
            // does not run.
            qsizetype at = 1 + random.bounded(int(text.size()));
            InlineRuns grown(text.left(at));
            while (at < text.size()) {
                // Every third line grows in pieces of 1 to 40 characters, the rest in pieces of 1
                // to 4.
                const qsizetype piece = 1 + random.bounded(line % 3 == 0 ? 40 : 4);
                const QString before = text.left(at);
                const QList<Run> runsBefore = grown.runs();
                const qsizetype same = grown.append(QStringView(text).mid(at, piece));
                // at is clamped because the last piece may reach past the end; mid has already cut
                // that piece short.
                at = std::min(at + piece, text.size());
                const QList<Run> whole = InlineRun::parse(text.left(at));
                // On failure the message shows the prefix and the piece appended, enough to
                // rebuild the case.
                QVERIFY2(
                    grown.runs() == whole, qPrintable(before + QStringLiteral(" | ") + text.mid(before.size(), piece)));
                // What append says is unchanged is, styles and all.
                QVERIFY2(upTo(whole, same) == upTo(runsBefore, same), qPrintable(before));
            }
        }
    }
};

QUILLET_TEST_MAIN(TestMarkdown)
#include "TestMarkdown.moc"
