// Tiny Qt Widgets program the e2e harness self-test drives: three labels,
// a line edit and a button, laid out in a fixed-size window.
//   F1        -> Label2 shows "F1 pressed <n>"
//   Shift+F1  -> Label2 shows "Shift+F1 pressed <n>"
//   Return    -> Label2 shows whatever the line edit holds
//   button    -> QApplication::beep() (an X bell)
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);

    QWidget window;
    window.setWindowTitle(QStringLiteral("e2e-probe"));
    window.setFixedSize(400, 200);

    auto* question = new QLabel(QStringLiteral("a"), &window);
    question->setObjectName(QStringLiteral("Label1"));
    question->setAccessibleDescription(QStringLiteral("問題"));

    // No accessible name: Qt 6.4 then reports the label's current text as
    // its AT-SPI name, and the description tells the labels apart.
    auto* label = new QLabel(QStringLiteral("ready"), &window);
    label->setObjectName(QStringLiteral("Label2"));
    label->setAccessibleDescription(QStringLiteral("結果"));

    // With an accessible name set, Qt 6.4 reports that fixed name and the
    // label's text is not readable through AT-SPI at all.
    auto* named = new QLabel(QStringLiteral("hidden text"), &window);
    named->setObjectName(QStringLiteral("Label3"));
    named->setAccessibleName(QStringLiteral("固定名"));
    named->setAccessibleDescription(QStringLiteral("named"));

    auto* edit = new QLineEdit(&window);
    edit->setObjectName(QStringLiteral("Answer"));
    edit->setAccessibleName(QStringLiteral("入力"));

    auto* button = new QPushButton(QStringLiteral("Beep"), &window);
    button->setObjectName(QStringLiteral("BeepButton"));

    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(question);
    layout->addWidget(label);
    layout->addWidget(named);
    layout->addWidget(edit);
    layout->addWidget(button);

    int f1 = 0;
    auto* f1Shortcut = new QShortcut(QKeySequence(Qt::Key_F1), &window);
    QObject::connect(f1Shortcut, &QShortcut::activated,
                     [&] { label->setText(QStringLiteral("F1 pressed %1").arg(++f1)); });
    int shiftF1 = 0;
    auto* shiftF1Shortcut = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1), &window);
    QObject::connect(shiftF1Shortcut, &QShortcut::activated,
                     [&] { label->setText(QStringLiteral("Shift+F1 pressed %1").arg(++shiftF1)); });
    QObject::connect(edit, &QLineEdit::returnPressed, [&] { label->setText(edit->text()); });
    QObject::connect(button, &QPushButton::clicked, [] { QApplication::beep(); });

    window.show();
    edit->setFocus();
    return app.exec();
}
