/*
 * Turns the store's save problem, the notes folder's write problem and the list of files the
 * archive left into sentences in a strip that takes no height while none stands. The constructor
 * builds a row of a warning symbol and a wrapping label, connects the problemChanged signals of
 * both SaveHealth and ArchiveQueue to follow, and calls follow once. follow rebuilds the text from
 * the static message overloads and shows or hides the content. It then asks the parent layout to
 * query sizeHint and heightForWidth again; both give zero height while hasProblem is false.
 * paintEvent draws the tint and the bottom rule only while a problem stands.
 */
#include "ui/window/SaveProblemBanner.h"

#include "ui/design/Quillet.h"
#include "ui/design/SymbolView.h"
#include "ui/design/ToneLabel.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPainter>

namespace {
constexpr QMargins kPadding { 14, 8, 14, 8 };
} // namespace

SaveProblemBanner::SaveProblemBanner(SaveHealth& health, const ArchiveQueue& archive, QWidget* parent)
    : QWidget(parent)
    , m_health(health)
    , m_archive(archive)
    , m_content(new QWidget(this))
    , m_message(new ToneLabel({}, Quillet::font(12.5), Quillet::Tone::primary))
{
    // The sentence wraps rather than being cut in a narrow window.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Height-for-width lets the parent layout give the wrapped sentence as many lines as the width
    // it grants needs.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    // A one-pixel minimum keeps the label's own minimum width from holding the banner wider than
    // the column.
    m_message->setMinimumWidth(1);
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(kPadding);
    row->setSpacing(10);
    row->addWidget(new SymbolView(QStringLiteral("exclamationmark.circle"), 12.5, Quillet::Tone::accent));
    row->addWidget(m_message, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);

    connect(&m_health, &SaveHealth::problemChanged, this, &SaveProblemBanner::follow);
    connect(&m_archive, &ArchiveQueue::problemChanged, this, &SaveProblemBanner::follow);
    // Run once here so that a problem already standing when the banner is made shows at once, not
    // only after the next signal.
    follow();
}

QString SaveProblemBanner::message(SaveHealth::Problem problem)
{
    switch (problem) {
    case SaveHealth::Problem::diskFull:
        return QStringLiteral("Quillet couldn't save your changes: the disk is full.");
    case SaveHealth::Problem::writeFailed:
        return QStringLiteral("Quillet couldn't save your changes: its data file can't be written.");
    case SaveHealth::Problem::none:
        break;
    }
    // none gives an empty string; message() calls this only for other values.
    return {};
}

QString SaveProblemBanner::message(ArchiveQueue::Problem problem, const QString& folder, const QString& reason)
{
    const QString shown = QDir::toNativeSeparators(folder);
    switch (problem) {
    case ArchiveQueue::Problem::folderFull:
        return QStringLiteral("Quillet couldn't write your notes folder, %1: the disk is full. Your meetings are "
                              "saved; their files are written once there is room.")
            .arg(shown);
    case ArchiveQueue::Problem::writeFailed:
        return QStringLiteral("Quillet couldn't write your notes folder, %1: %2. Your meetings are saved; Quillet "
                              "tries again.")
            .arg(shown, reason);
    case ArchiveQueue::Problem::indexUnwritable:
        return QStringLiteral("Quillet couldn't write the index of your notes folder, %1: %2. Your meetings' files are "
                              "written; Quillet tries the index again.")
            .arg(shown, reason);
    case ArchiveQueue::Problem::none:
        break;
    }
    return {};
}

QString SaveProblemBanner::message(const QList<ArchiveNotice>& filesLeft)
{
    if (filesLeft.isEmpty())
        return {};
    // The latest in full, naming both files; the earlier ones were said in full when they came.
    const ArchiveNotice& latest = filesLeft.last();
    // An empty writtenTo marks a meeting that was deleted rather than written to another file, so
    // that sentence names only the left file and the title.
    QString sentence = latest.writtenTo.isEmpty()
        ? QStringLiteral("Quillet left %1 in your notes folder, since it is not what Quillet wrote there, though its "
                         "meeting \u201C%2\u201D was deleted.")
              .arg(latest.left, latest.title)
        : QStringLiteral("Quillet left %1 in your notes folder as it is, since it is not what Quillet wrote there; "
                         "the meeting \u201C%2\u201D is written to %3 instead.")
              .arg(latest.left, latest.title, latest.writtenTo);
    // Example: three notices give the latest one's sentence plus " It left 2 other such files as
    // they are too."; a single notice adds nothing.
    const qsizetype others = filesLeft.size() - 1;
    if (others == 1)
        sentence += QStringLiteral(" It left one other such file as it is too.");
    else if (others > 1)
        sentence += QStringLiteral(" It left %1 other such files as they are too.").arg(others);
    return sentence;
}

QString SaveProblemBanner::message() const
{
    QStringList sentences;
    if (m_health.problem() != SaveHealth::Problem::none)
        sentences.append(message(m_health.problem()));
    if (m_archive.problem() != ArchiveQueue::Problem::none)
        sentences.append(message(m_archive.problem(), m_archive.folder(), m_archive.reason()));
    if (!m_archive.filesLeft().isEmpty())
        sentences.append(message(m_archive.filesLeft()));
    // One line per standing problem, in the order store, folder, files left; with none it is
    // empty, matching hasProblem's three conditions.
    return sentences.join(u'\n');
}

bool SaveProblemBanner::hasProblem() const
{
    return m_health.problem() != SaveHealth::Problem::none || m_archive.problem() != ArchiveQueue::Problem::none
        || !m_archive.filesLeft().isEmpty();
}

QSize SaveProblemBanner::sizeHint() const
{
    // Width 0 so the banner never widens the column; the height follows the content only while
    // there is something to say.
    if (!hasProblem())
        return { 0, 0 };
    return { 0, m_content->sizeHint().height() };
}

bool SaveProblemBanner::hasHeightForWidth() const
{
    return true;
}

int SaveProblemBanner::heightForWidth(int width) const
{
    if (!hasProblem())
        return 0;
    return m_content->heightForWidth(width);
}

void SaveProblemBanner::follow()
{
    m_message->setText(message());
    m_content->setVisible(hasProblem());
    // The text and visibility change the height, so the layout must ask for it again.
    updateGeometry();
    update();
}

void SaveProblemBanner::paintEvent(QPaintEvent*)
{
    // Nothing is painted at zero height, so no tint or rule is left over.
    if (!hasProblem())
        return;
    QPainter painter(this);
    Quillet::fillRect(painter, rect(), Quillet::withOpacity(Quillet::accent(), 0.08));
    Quillet::fillRect(painter, QRectF(0, height() - 1, width(), 1), Quillet::cardStroke(palette()));
}
