#include "WaylandPaste.h"

#include <chrono>
#include <string>
#include <utility>

#include <QAction>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyleHints>

namespace {

Q_LOGGING_CATEGORY(lcWaylandPaste, "porumin.workaround.wayland-paste", QtWarningMsg)

// As long as Qt waits on X11 for one answer; a slow owner's text still comes in.
constexpr std::chrono::milliseconds Timeout{5000};

bool Owned(QClipboard::Mode mode)
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
}

// The text types Qt itself reads, best first; asking for just one keeps a stalled owner's cost
// to one wait.
const QString QtTextTypes[] = {QStringLiteral("text/plain;charset=utf-8"),
                               QStringLiteral("text/plain")};

QString TextThroughQt(QClipboard::Mode mode)
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode);
    if (!data)
        return {};
    const QStringList offered = data->formats();
    for (const QString& type : QtTextTypes) {
        if (offered.contains(type))
            return QString::fromUtf8(data->data(type));
    }
    return {};
}

// Whether someone holds text there; the offer's types come without asking its owner.
bool TextHeld(QClipboard::Mode mode)
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode);
    return data && data->hasText();
}

} // namespace

WaylandPaste::WaylandPaste(QLineEdit& box, std::function<bool()> timed)
    : QObject(&box), box_(box), timed_(std::move(timed))
{
    if (QGuiApplication::platformName().startsWith(QStringLiteral("wayland")))
        box_.installEventFilter(this);
}

WaylandPaste::~WaylandPaste()
{
    if (reader_)
        reader_->cancel();
    if (worker_.joinable())
        worker_.join();
}

bool WaylandPaste::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &box_ || box_.isReadOnly())
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (!key->matches(QKeySequence::Paste))
            return false;
        // As in the line edit: Ctrl+Shift+Insert pastes the selection where there is one.
        const bool selection = key->key() == Qt::Key_Insert &&
                               key->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) &&
                               QGuiApplication::clipboard()->supportsSelection();
        paste(selection ? QClipboard::Selection : QClipboard::Clipboard);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        if (mouse->button() != Qt::MiddleButton ||
            !QGuiApplication::clipboard()->supportsSelection())
            return false;
        // The press has put the cursor where the text goes.
        box_.deselect();
        paste(QClipboard::Selection);
        return true;
    }
    case QEvent::ContextMenu:
        // The line edit's own menu reads the clipboard just to enable Paste.
        showMenu(static_cast<const QContextMenuEvent*>(event));
        return true;
    default:
        return false;
    }
}

void WaylandPaste::paste(QClipboard::Mode mode)
{
    QString text;
    if (Owned(mode)) {
        text = QGuiApplication::clipboard()->text(mode);
    } else if (readable(mode)) {
        read(mode);
        return;
    } else if (timed_()) {
        qCInfo(lcWaylandPaste) << "no paste while the answer is timed: the compositor offers no"
                                  " way to read the selection off the GUI thread";
        return;
    } else {
        text = TextThroughQt(mode);
    }
    if (!text.isEmpty() || box_.hasSelectedText())
        box_.insert(text);
}

void WaylandPaste::read(QClipboard::Mode mode)
{
    // A new paste replaces one still waiting for its owner.
    if (reader_)
        reader_->cancel();
    if (worker_.joinable())
        worker_.join();
    reader_ = std::make_unique<WaylandSelectionReader>();
    const auto selection = mode == QClipboard::Selection
                               ? WaylandSelectionReader::Selection::Primary
                               : WaylandSelectionReader::Selection::Clipboard;
    worker_ = std::thread([this, reader = reader_.get(), selection, request = ++request_] {
        const std::optional<std::string> text = reader->read(selection, Timeout);
        if (!text)
            qCDebug(lcWaylandPaste)
                << "no text: the owner did not answer in time, or the paste was replaced";
        const QString pasted = QString::fromStdString(text.value_or(std::string()));
        QMetaObject::invokeMethod(
            this, [this, request, pasted] { arrived(request, pasted); }, Qt::QueuedConnection);
    });
}

void WaylandPaste::arrived(std::uint64_t request, const QString& text)
{
    if (request == request_ && (!text.isEmpty() || box_.hasSelectedText()))
        box_.insert(text);
}

bool WaylandPaste::readable(QClipboard::Mode mode)
{
    if (!support_) {
        support_ = WaylandSelectionReader::support();
        qCDebug(lcWaylandPaste) << "data control for the clipboard:" << support_->clipboard
                                << "for the primary selection:" << support_->primary;
    }
    return mode == QClipboard::Selection ? support_->primary : support_->clipboard;
}

bool WaylandPaste::pasteEnabled()
{
    if (!TextHeld(QClipboard::Clipboard))
        return false;
    return Owned(QClipboard::Clipboard) || readable(QClipboard::Clipboard) || !timed_();
}

void WaylandPaste::showMenu(const QContextMenuEvent* event)
{
    auto* menu = new QMenu(&box_);
    menu->setObjectName(QStringLiteral("qt_edit_menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool showKeys = QGuiApplication::styleHints()->showShortcutsInContextMenus();
    const auto add = [&](const char* text, QKeySequence::StandardKey key, const char* icon,
                         bool enabled, auto action) {
        QString label = QCoreApplication::translate("QLineEdit", text);
        const QKeySequence keys(key);
        if (showKeys && !keys.isEmpty())
            label += u'\t' + keys.toString(QKeySequence::NativeText);
        QAction* item = menu->addAction(QIcon::fromTheme(QString::fromLatin1(icon)), label);
        item->setEnabled(enabled);
        connect(item, &QAction::triggered, this, action);
    };
    const bool selected = box_.hasSelectedText() && box_.echoMode() == QLineEdit::Normal;
    add("&Undo", QKeySequence::Undo, "edit-undo", box_.isUndoAvailable(), [this] { box_.undo(); });
    add("&Redo", QKeySequence::Redo, "edit-redo", box_.isRedoAvailable(), [this] { box_.redo(); });
    menu->addSeparator();
    add("Cu&t", QKeySequence::Cut, "edit-cut", selected, [this] { box_.cut(); });
    add("&Copy", QKeySequence::Copy, "edit-copy", selected, [this] { box_.copy(); });
    add("&Paste", QKeySequence::Paste, "edit-paste", pasteEnabled(),
        [this] { paste(QClipboard::Clipboard); });
    add("Delete", QKeySequence::UnknownKey, "edit-delete", box_.hasSelectedText(),
        [this] { box_.insert(QString()); });
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, "edit-select-all",
        !box_.text().isEmpty() && box_.selectedText() != box_.text(), [this] { box_.selectAll(); });
    menu->popup(event->globalPos());
}
