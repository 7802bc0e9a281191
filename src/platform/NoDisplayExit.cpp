/*
 * Installs a Qt message handler for as long as a NoDisplayExit instance lives. A fatal message
 * ends the process at once with one logged sentence that names the display variables. Every other
 * message is held in a mutex-guarded list. The destructor puts the previous handler back and
 * replays the held messages through it.
 */
#include "platform/NoDisplayExit.h"

#include "platform/Log.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdlib>
#include <mutex>

namespace {

struct HeldMessage
{
    QtMsgType type;
    QByteArray category;
    QString text;
};

std::mutex heldMutex;
QList<HeldMessage> held;
QtMessageHandler previousHandler = nullptr;

QString environmentNamed(const char* name)
{
    const QByteArray value = qgetenv(name);
    // Example: with WAYLAND_DISPLAY unset and DISPLAY=":0", the two parts read no WAYLAND_DISPLAY
    // and DISPLAY ":0".
    return value.isEmpty() ? QStringLiteral("no ") + QLatin1String(name)
                           : QLatin1String(name) + QStringLiteral(" \"") + QString::fromLocal8Bit(value) + u'"';
}

void holdOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        Log::write(QStringLiteral("Quillet needs a graphical session and could not open one (%1, %2): start it "
                                  "from your desktop.")
                       .arg(environmentNamed("DISPLAY"), environmentNamed("WAYLAND_DISPLAY")));
        // Nothing of the application exists yet to end in order, and abort() would follow.
        std::_Exit(EXIT_FAILURE);
    }
    // Messages can arrive from any thread, so appends are serialised.
    const std::lock_guard lock(heldMutex);
    held.append({ type, context.category, text });
}

} // namespace

NoDisplayExit::NoDisplayExit()
{
    previousHandler = qInstallMessageHandler(holdOrEnd);
}

NoDisplayExit::~NoDisplayExit()
{
    qInstallMessageHandler(previousHandler);
    QList<HeldMessage> messages;
    {
        const std::lock_guard lock(heldMutex);
        // Swapped out under the lock and replayed after it is released, so the previous handler
        // never runs while the mutex is held.
        messages.swap(held);
    }
    for (const HeldMessage& message : std::as_const(messages)) {
        // Only the category is kept; file, line and function are lost in the replay.
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        previousHandler(message.type, context, message.text);
    }
}
