#include "HoldBackStartupMessages.h"

#include <mutex>
#include <tuple>
#include <utility>

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QLoggingCategory>
#include <QString>

Q_LOGGING_CATEGORY(lcStartupMessages, "porumin.workaround.startup-messages", QtWarningMsg)

namespace {

QtMessageHandler nextHandler = nullptr;
void (*cannotStartHandler)() = nullptr;
std::mutex heldBackMutex;
bool starting = true;
QList<std::tuple<QtMsgType, QByteArray, QString>> heldBack;

void HoldBack(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg && message.contains(QLatin1String("platform plugin")))
        cannotStartHandler();
    {
        const std::lock_guard lock(heldBackMutex);
        if (starting && type != QtFatalMsg) {
            heldBack.append({type, QByteArray(context.category), message});
            return;
        }
    }
    nextHandler(type, context, message);
}

// Qt calls it once the application object has its platform.
void PassHeldBack()
{
    QList<std::tuple<QtMsgType, QByteArray, QString>> messages;
    {
        const std::lock_guard lock(heldBackMutex);
        starting = false;
        messages = std::exchange(heldBack, {});
    }
    qCDebug(lcStartupMessages) << messages.size() << "messages held back while Qt started";
    for (const auto& [type, category, message] : messages)
        nextHandler(type, QMessageLogContext(nullptr, 0, nullptr, category.constData()), message);
}

} // namespace

void HoldBackStartupMessages(void (*cannotStart)())
{
    cannotStartHandler = cannotStart;
    nextHandler = qInstallMessageHandler(HoldBack);
    qAddPreRoutine(PassHeldBack);
}
