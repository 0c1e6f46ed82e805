#include "X11Paste.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include <QAction>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleHints>

#include <xcb/xcb.h>

#include "X11SelectionReader.h"

namespace {

// As long as Qt waits for one answer.
constexpr std::chrono::milliseconds Timeout{5000};

bool Owned(QClipboard::Mode mode)
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
}

// Whether anyone holds the clipboard; asking the X server does not wait for the owner.
bool ClipboardHeld()
{
    if (Owned(QClipboard::Clipboard))
        return !QGuiApplication::clipboard()->text().isEmpty();
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    static const char name[] = "CLIPBOARD";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    if (!atom)
        return false;
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool held = owner && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    return held;
}

} // namespace

X11Paste::X11Paste(QLineEdit& box) : QObject(&box), box_(box)
{
    if (qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        box_.installEventFilter(this);
}

X11Paste::~X11Paste()
{
    if (reader_)
        reader_->cancel();
    if (worker_.joinable())
        worker_.join();
}

bool X11Paste::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &box_ || box_.isReadOnly())
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (!key->matches(QKeySequence::Paste))
            return false;
        // As in the line edit: Ctrl+Shift+Insert pastes the selection.
        const bool selection = key->key() == Qt::Key_Insert &&
                               key->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
        const QClipboard::Mode mode = selection ? QClipboard::Selection : QClipboard::Clipboard;
        if (Owned(mode))
            return false;
        paste(mode, std::uint32_t(key->timestamp()));
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        if (mouse->button() != Qt::MiddleButton || Owned(QClipboard::Selection))
            return false;
        // The press has put the cursor where the text goes.
        box_.deselect();
        paste(QClipboard::Selection, std::uint32_t(mouse->timestamp()));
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

void X11Paste::paste(QClipboard::Mode mode, std::uint32_t time)
{
    if (Owned(mode)) {
        box_.insert(QGuiApplication::clipboard()->text(mode));
        return;
    }
    // A new paste replaces one still waiting for its owner.
    if (reader_)
        reader_->cancel();
    if (worker_.joinable())
        worker_.join();
    reader_ = std::make_unique<X11SelectionReader>();
    const auto selection = mode == QClipboard::Selection ? X11SelectionReader::Selection::Primary
                                                         : X11SelectionReader::Selection::Clipboard;
    worker_ = std::thread([this, reader = reader_.get(), selection, time, request = ++request_] {
        const std::optional<std::string> text = reader->read(selection, time, Timeout);
        const QString pasted = QString::fromStdString(text.value_or(std::string()));
        QMetaObject::invokeMethod(
            this, [this, request, pasted] { arrived(request, pasted); }, Qt::QueuedConnection);
    });
}

void X11Paste::arrived(std::uint64_t request, const QString& text)
{
    if (request == request_ && (!text.isEmpty() || box_.hasSelectedText()))
        box_.insert(text);
}

void X11Paste::showMenu(const QContextMenuEvent* event)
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
    add("&Paste", QKeySequence::Paste, "edit-paste", ClipboardHeld(),
        [this] { paste(QClipboard::Clipboard, 0); });
    add("Delete", QKeySequence::UnknownKey, "edit-delete", box_.hasSelectedText(),
        [this] { box_.insert(QString()); });
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, "edit-select-all",
        !box_.text().isEmpty() && box_.selectedText() != box_.text(), [this] { box_.selectAll(); });
    menu->popup(event->globalPos());
}
