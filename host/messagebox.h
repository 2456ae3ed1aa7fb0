#pragma once
// Every message box of the system goes through one service: Qt message boxes in the
// application, a recorder in tests (so tests can assert each message and choose the answer).
#include <QString>
#include <memory>
#include <vector>

namespace host {

/// How the message was asked for.
enum class TMsgKind { MessageBox, ShowMessage, MessageDlg, Exception };
enum class TMsgIcon { None, Information, Warning, Error, Question };
// Button sets and icons, with the numeric values of the platform's message-box flags.
constexpr unsigned MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4;
constexpr unsigned MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30,
                   MB_ICONINFORMATION = 0x40;
// Answers.
constexpr int IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7;

struct TMessage {
    TMsgKind Kind = TMsgKind::MessageBox;
    QString Caption;
    QString Text;
    TMsgIcon Icon = TMsgIcon::None;
    unsigned Buttons = MB_OK;
};

class IMessageService {
public:
    virtual ~IMessageService() = default;
    /// Shows the message and returns the answer (IDOK, IDCANCEL, IDYES, IDNO).
    virtual int Show(const TMessage& Message) = 0;
};

/// Replaces the service; returns the previous one. Null restores the Qt message boxes.
std::unique_ptr<IMessageService> SetMessageService(std::unique_ptr<IMessageService> Service);
IMessageService& MessageService();

/// The platform's message box: text, caption, button and icon flags combined.
int MessageBox(const QString& Text, const QString& Caption, unsigned Flags);
/// A plain notice captioned with the application title.
void ShowMessage(const QString& Text);

/// Test service: keeps every message and answers from a queue (IDOK, or the first button's
/// answer, when the queue is empty).
class TMessageRecorder : public IMessageService {
public:
    int Show(const TMessage& Message) override;
    std::vector<TMessage> Messages;
    std::vector<int> Answers;
};

/// Installs a recorder for the lifetime of the object and gives access to it.
class TRecordMessages {
public:
    TRecordMessages();
    ~TRecordMessages();
    TMessageRecorder& operator*() { return *FRecorder; }
    TMessageRecorder* operator->() { return FRecorder; }

private:
    TMessageRecorder* FRecorder;
    std::unique_ptr<IMessageService> FPrevious;
};

/// Splits platform flags into icon and buttons.
TMsgIcon IconOfFlags(unsigned Flags);

} // namespace host
