/*
 * The scanners the inline parser calls at a backtick, an "&", a "(" after "]" or a "<". They read
 * m_text from a given index and leave the parse state alone, apart from runLength's note of a run
 * that reached the end and indexTicks' lists of backtick starts by length. Each scan answers
 * found, none, or atEnd when the line ended before it could tell, so a growing line can be scanned
 * again later. indexTicks must have covered new text before closingTicks looks for a closing run
 * in it.
 */
#include "markdown/CharacterReferences.h"
#include "markdown/InlineParser.h"

using namespace InlineText;

// Counts the copies of c from `at`; a run reaching the end is noted so that, after the line grows,
// counting resumes from the old length. E.g. "``" ending the line, then "`x" appended: the count
// starts at 2 and reads one more, giving 3.
qsizetype InlineParser::runLength(qsizetype at, QChar c) const
{
    qsizetype length = 0;
    // A run that reached the end of the line is read again as the line grows: only what came
    // after it is counted.
    if (m_lastRun.at == at && at < m_text.size() && m_text[at] == c)
        length = m_lastRun.length;
    while (at + length < m_text.size() && m_text[at + length] == c)
        ++length;
    if (at + length == m_text.size())
        m_lastRun = { at, length };
    return length;
}

// Notes the backtick runs from `from` on; a run that ended the line before may have grown.
qsizetype InlineParser::indexTicks(qsizetype from)
{
    // The run noted last ended where the new text begins, so it may have grown: it was the last
    // start pushed for its length, so it is popped, and counting restarts at its start. E.g. a run
    // at 5 of length 2 and from = 7: 5 leaves list 2 and scanning starts at 5.
    if (m_lastTicks && m_lastTicks->first + m_lastTicks->second == from) {
        auto runs = m_tickRuns.find(m_lastTicks->second);
        runs->second.pop_back();
        if (runs->second.empty())
            m_tickRuns.erase(runs);
        from = m_lastTicks->first;
    }
    m_lastTicks.reset();
    const qsizetype size = m_text.size();
    // Starts are pushed in increasing order, which keeps each list sorted for closingTicks; i then
    // skips the rest of the run.
    for (qsizetype i = from; i < size; ++i) {
        if (m_text[i] != QLatin1Char('`'))
            continue;
        const qsizetype length = runLength(i, m_text[i]);
        m_tickRuns[length].push_back(i);
        if (i + length == size)
            m_lastTicks = { i, length };
        i += length - 1;
    }
    return from;
}

// Where a run of `length` backticks after `from` starts, or -1. Backslashes do not escape
// inside a code span, so the run is found as written.
qsizetype InlineParser::closingTicks(qsizetype from, qsizetype length) const
{
    // Only a run of exactly this length closes; lower_bound gives the first start at or after
    // `from`.
    const auto found = m_tickRuns.find(length);
    if (found == m_tickRuns.end())
        return -1;
    const auto next = std::lower_bound(found->second.begin(), found->second.end(), from);
    return next != found->second.end() ? *next : -1;
}

char32_t InlineParser::codePointBefore(qsizetype at) const
{
    // Before the line's start this is 0, which isWhitespace counts as white space; a surrogate
    // pair gives one code point.
    if (at <= 0)
        return 0;
    const QChar c = m_text[at - 1];
    if (c.isLowSurrogate() && at >= 2 && m_text[at - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(m_text[at - 2], c);
    return c.unicode();
}

char32_t InlineParser::codePointAt(qsizetype at) const
{
    // Past the end this is 0 as well.
    if (at >= m_text.size())
        return 0;
    const QChar c = m_text[at];
    if (c.isHighSurrogate() && at + 1 < m_text.size() && m_text[at + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, m_text[at + 1]);
    return c.unicode();
}

// "&name;", "&#digits;" or "&#xhex;" at `at`: its text and where it ends.
InlineParser::Scan InlineParser::reference(qsizetype at, QString* text, qsizetype* end) const
{
    const qsizetype size = m_text.size();
    qsizetype i = at + 1;
    // Numeric form: at most 7 decimal or 6 hex digits are read, so a longer string of digits fails
    // at the ";" check. E.g. "&#x41;" gives code 0x41, ending after the ";".
    if (i < size && m_text[i] == QLatin1Char('#')) {
        ++i;
        const bool hex = i < size && (m_text[i] == QLatin1Char('x') || m_text[i] == QLatin1Char('X'));
        if (hex)
            ++i;
        const qsizetype digitsFrom = i;
        char32_t code = 0;
        for (; i < size && i - digitsFrom < (hex ? 6 : 7); ++i) {
            const int digit = digitValue(m_text[i], hex);
            if (digit < 0)
                break;
            code = code * (hex ? 16 : 10) + char32_t(digit);
        }
        // The line ended inside the digits (or right after "&#" or "&#x"); more text could still
        // complete it.
        if (i >= size)
            return Scan::atEnd;
        if (i == digitsFrom || m_text[i] != QLatin1Char(';'))
            return Scan::none;
        *text = CharacterReferences::numeric(code);
        *end = i + 1;
        return Scan::found;
    }
    // The longest name HTML knows has 31 letters.
    const qsizetype nameFrom = i;
    // At most 33 characters are read, so a longer name fails at the ";" check.
    while (i < size && i - nameFrom <= 32 && isAsciiAlphanumeric(m_text[i]))
        ++i;
    if (i >= size)
        return Scan::atEnd;
    if (i == nameFrom || m_text[i] != QLatin1Char(';'))
        return Scan::none;
    *text = CharacterReferences::named(QStringView(m_text).sliced(nameFrom, i - nameFrom));
    // A null result means the name is not known; the "&" stays text.
    if (text->isNull())
        return Scan::none;
    *end = i + 1;
    return Scan::found;
}

// Text with its backslash escapes and references read, as in a link's destination.
QString InlineParser::unescaped(qsizetype from, qsizetype to) const
{
    // A backslash before ASCII punctuation gives that character alone; a reference counts only if
    // it ends by `to`. E.g. "a\_b&amp;" gives "a_b&".
    QString out;
    for (qsizetype i = from; i < to;) {
        const QChar c = m_text[i];
        if (c == QLatin1Char('\\') && i + 1 < to && isAsciiPunctuation(m_text[i + 1].unicode())) {
            out += m_text[i + 1];
            i += 2;
            continue;
        }
        if (c == QLatin1Char('&')) {
            QString text;
            qsizetype end = 0;
            if (reference(i, &text, &end) == Scan::found && end <= to) {
                out += text;
                i = end;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

// "(destination "title")" at `at`, right after a "]".
InlineParser::Scan InlineParser::linkTail(qsizetype at, QString* destination, qsizetype* end) const
{
    const qsizetype size = m_text.size();
    // Only spaces and tabs count as blanks; wherever the line ends before the closing ")" the
    // answer is atEnd.
    const auto skipBlanks = [this, size](qsizetype i) {
        while (i < size && (m_text[i] == QLatin1Char(' ') || m_text[i] == QLatin1Char('\t')))
            ++i;
        return i;
    };
    if (at >= size)
        return Scan::atEnd;
    if (m_text[at] != QLatin1Char('('))
        return Scan::none;
    qsizetype i = skipBlanks(at + 1);
    if (i >= size)
        return Scan::atEnd;
    // A "<...>" destination ends at the first unescaped ">"; a "<" inside fails it, and "\>" does
    // not end it.
    if (m_text[i] == QLatin1Char('<')) {
        const qsizetype from = i + 1;
        for (i = from; i < size && m_text[i] != QLatin1Char('>'); ++i) {
            if (m_text[i] == QLatin1Char('<'))
                return Scan::none;
            if (m_text[i] == QLatin1Char('\\') && i + 1 < size && isAsciiPunctuation(m_text[i + 1].unicode()))
                ++i;
        }
        if (i >= size)
            return Scan::atEnd;
        *destination = unescaped(from, i);
        ++i;
    } else if (m_text[i] != QLatin1Char(')')) {
        const qsizetype from = i;
        int depth = 0;
        for (; i < size; ++i) {
            const char16_t c = m_text[i].unicode();
            if (c <= 0x20 || c == 0x7f)
                break;
            if (c == '\\' && i + 1 < size && isAsciiPunctuation(m_text[i + 1].unicode())) {
                ++i;
            } else if (c == '(') {
                if (++depth > kStackDepthOfParentheses)
                    return Scan::none;
            } else if (c == ')') {
                if (depth == 0)
                    break;
                --depth;
            }
        }
        if (i >= size)
            return Scan::atEnd;
        // E.g. "(a(b c)" stops at the space with depth 1.
        if (depth != 0)
            return Scan::none;
        *destination = unescaped(from, i);
    }
    const qsizetype afterDestination = i;
    i = skipBlanks(i);
    if (i >= size)
        return Scan::atEnd;
    const QChar opening = m_text[i];
    // A title must follow a blank; one in parentheses cannot hold a "(".
    if (i > afterDestination
        && (opening == QLatin1Char('"') || opening == QLatin1Char('\'') || opening == QLatin1Char('('))) {
        const QChar closing = opening == QLatin1Char('(') ? QLatin1Char(')') : opening;
        for (++i; i < size && m_text[i] != closing; ++i) {
            if (opening == QLatin1Char('(') && m_text[i] == QLatin1Char('('))
                return Scan::none;
            if (m_text[i] == QLatin1Char('\\') && i + 1 < size && isAsciiPunctuation(m_text[i + 1].unicode()))
                ++i;
        }
        if (i >= size)
            return Scan::atEnd;
        i = skipBlanks(i + 1);
        if (i >= size)
            return Scan::atEnd;
    }
    if (m_text[i] != QLatin1Char(')'))
        return Scan::none;
    // An address cannot hold a space; "<...>" lets one be written.
    destination->replace(QLatin1Char(' '), QLatin1String("%20"));
    *end = i + 1;
    return Scan::found;
}

// "<scheme:rest>" or "<name@host>" at `at`: the address and where it ends.
InlineParser::Scan InlineParser::autolink(qsizetype at, QString* address, bool* email, qsizetype* end) const
{
    const qsizetype size = m_text.size();
    bool uriUndecided = false;
    {
        // First a URI: a letter, then letters, digits, "+", "." or "-", 2 to 32 ASCII characters,
        // a ":", then anything but controls, spaces and "<" up to ">". uriUndecided records that
        // this scan ran out of line, so a failed email scan answers atEnd rather than none. E.g.
        // "<ab" at the end gives atEnd.
        qsizetype i = at + 1;
        qsizetype scheme = 0;
        while (i < size && scheme <= 32 && m_text[i].unicode() < 128
            && (m_text[i].isLetter()
                || (scheme > 0
                    && (m_text[i].isDigit() || m_text[i] == QLatin1Char('+') || m_text[i] == QLatin1Char('.')
                        || m_text[i] == QLatin1Char('-'))))) {
            ++scheme;
            ++i;
        }
        if (i >= size) {
            uriUndecided = true;
        } else if (scheme >= 2 && scheme <= 32 && m_text[i] == QLatin1Char(':')) {
            for (; i < size; ++i) {
                const char16_t c = m_text[i].unicode();
                if (c == '>') {
                    *address = m_text.mid(at + 1, i - at - 1);
                    *email = false;
                    *end = i + 1;
                    return Scan::found;
                }
                if (c <= 0x20 || c == 0x7f || c == '<')
                    break;
            }
            if (i >= size)
                uriUndecided = true;
        }
    }
    static const QString localCharacters = QStringLiteral(".!#$%&'*+/=?^_`{|}~-");
    qsizetype i = at + 1;
    // Then an email: a non-empty local part of ASCII alphanumerics and these characters, then "@".
    while (i < size && (isAsciiAlphanumeric(m_text[i]) || localCharacters.contains(m_text[i])))
        ++i;
    if (i >= size)
        return Scan::atEnd;
    if (i == at + 1 || m_text[i] != QLatin1Char('@'))
        return uriUndecided ? Scan::atEnd : Scan::none;
    const qsizetype host = ++i;
    qsizetype label = 0;
    // Host labels are alphanumerics and hyphens, each at most 63 long and not starting with "-"; a
    // "." needs a non-empty label before it that does not end in "-".
    for (; i < size; ++i) {
        const QChar c = m_text[i];
        if (isAsciiAlphanumeric(c)) {
            if (++label > 63)
                return Scan::none;
        } else if (c == QLatin1Char('-') && label > 0) {
            if (++label > 63)
                return Scan::none;
        } else if (c == QLatin1Char('.') && label > 0 && m_text[i - 1] != QLatin1Char('-')) {
            label = 0;
        } else {
            break;
        }
    }
    if (i >= size)
        return Scan::atEnd;
    if (i == host || label == 0 || m_text[i - 1] == QLatin1Char('-') || m_text[i] != QLatin1Char('>'))
        return uriUndecided ? Scan::atEnd : Scan::none;
    *address = m_text.mid(at + 1, i - at - 1);
    *email = true;
    *end = i + 1;
    return Scan::found;
}
