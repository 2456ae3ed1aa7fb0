/*
 * Routes messages through one replaceable service. MessageBox and ShowMessage build a TMessage and
 * hand it to the service held by Current(), a Qt box until SetMessageService swaps in another.
 * TRecordMessages makes that swap for its own lifetime and then puts the previous service back, so
 * nested recorders must end in the reverse order of their creation.
 */
#include "host/messagebox.h"

#include "host/application.h"
#include "host/idioma.h"

#include <QApplication>
#include <QMessageBox>

namespace host {

namespace {

class TQtMessageService : public IMessageService {
public:
    int Show(const TMessage& M) override {
        QMessageBox box;
        box.setWindowTitle(M.Caption);
        box.setText(M.Text);
        switch (M.Icon) {
        case TMsgIcon::Information: box.setIcon(QMessageBox::Information); break;
        case TMsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
        case TMsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
        case TMsgIcon::Question: box.setIcon(QMessageBox::Question); break;
        case TMsgIcon::None: break;
        }
        // The low four bits hold the button set: for 0x24, MB_YESNO with MB_ICONQUESTION, the mask
        // leaves 0x4. A set not listed here gets a single OK button.
        switch (M.Buttons & 0xF) {
        case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
        case MB_YESNOCANCEL:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        default: box.setStandardButtons(QMessageBox::Ok); break;
        }
        BotonesEnEspanol(&box);
        switch (box.exec()) {
        case QMessageBox::Cancel: return IDCANCEL;
        case QMessageBox::Yes: return IDYES;
        case QMessageBox::No: return IDNO;
        default: return IDOK;
        }
    }
};

std::unique_ptr<IMessageService>& Current() {
    static std::unique_ptr<IMessageService> s = std::make_unique<TQtMessageService>();
    return s;
}

} // namespace

std::unique_ptr<IMessageService> SetMessageService(std::unique_ptr<IMessageService> Service) {
    if (!Service) Service = std::make_unique<TQtMessageService>();
    // After the swap Service holds the previous service, so its ownership passes to the caller. A
    // reference obtained earlier from MessageService() is valid only while somebody keeps that
    // object.
    std::swap(Current(), Service);
    return Service;
}

IMessageService& MessageService() { return *Current(); }

TMsgIcon IconOfFlags(unsigned Flags) {
    switch (Flags & 0xF0) {
    case MB_ICONERROR: return TMsgIcon::Error;
    case MB_ICONQUESTION: return TMsgIcon::Question;
    case MB_ICONWARNING: return TMsgIcon::Warning;
    case MB_ICONINFORMATION: return TMsgIcon::Information;
    default: return TMsgIcon::None;
    }
}

int MessageBox(const QString& Text, const QString& Caption, unsigned Flags) {
    return MessageService().Show({TMsgKind::MessageBox, Caption, Text, IconOfFlags(Flags), Flags & 0xF});
}

void ShowMessage(const QString& Text) {
    MessageService().Show({TMsgKind::ShowMessage, Application()->Title(), Text, TMsgIcon::None, MB_OK});
}

int TMessageRecorder::Show(const TMessage& Message) {
    Messages.push_back(Message);
    if (!Answers.empty()) {
        // Answers are used up front first, one per message whatever its buttons are, so a test
        // queues them in the order the messages appear.
        int a = Answers.front();
        Answers.erase(Answers.begin());
        return a;
    }
    return (Message.Buttons & 0xF) == MB_YESNO || (Message.Buttons & 0xF) == MB_YESNOCANCEL ? IDYES
                                                                                          : IDOK;
}

TRecordMessages::TRecordMessages() {
    auto r = std::make_unique<TMessageRecorder>();
    // The pointer is taken before the move empties r. The service slot owns the recorder from then
    // on, so FRecorder is valid only while it stays installed.
    FRecorder = r.get();
    FPrevious = SetMessageService(std::move(r));
}

TRecordMessages::~TRecordMessages() { SetMessageService(std::move(FPrevious)); }

} // namespace host
