// The module as a host sees it: opened with dlopen, every entry point found by name.
#include "host/application.h"
#include "host/frmformaprocesos.h"
#include "host/ugnproce.h"
#include "rtl/exceptions.h"
#include "rtl/olestr.h"
#include "tests/host/testserver.h"

#include <QEvent>
#include <QFrame>
#include <QRegularExpression>
#include <QWidget>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

using LoadW = uintptr_t (*)(uintptr_t, const char16_t*, const char16_t*, const char16_t*,
                            const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                            const char16_t*);
using Load = uintptr_t (*)(uintptr_t, rtl::BSTR, rtl::BSTR, rtl::BSTR, rtl::BSTR, rtl::BSTR,
                           rtl::BSTR, rtl::BSTR, rtl::BSTR);
using TextW = void (*)(const char16_t**);
using Text = rtl::BSTR (*)();
using Resize1 = void (*)(int32_t);
using Resize2 = void (*)(int32_t, int32_t);
using ResizeW = void (*)(QString, QString);

// Opens the module when constructed and closes it when destroyed, so a test holds the library for
// as long as its Module lives. RTLD_NOW resolves the symbols during dlopen, so an unresolved one
// shows up as a null Lib instead of a crash in a later call. RTLD_LOCAL keeps the names out of the
// process-wide scope, which is why the tests go through Get.
struct Module {
    void* Lib = dlopen(VARNEK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ~Module() {
        if (Lib) dlclose(Lib);
    }
    // F must match the entry point's real signature, because the cast from the dlsym address is
    // unchecked. A name that isn't found records a failure and returns a null pointer without
    // stopping the test.
    template <class F> F Get(const char* Name) {
        void* p = Lib ? dlsym(Lib, Name) : nullptr;
        EXPECT_NE(p, nullptr) << Name;
        return reinterpret_cast<F>(p);
    }
};

// The entry point writes the address of its text into p, and nothing is freed here. A pointer left
// null gives "<null>", so it can't be mistaken for an empty text.
QString TextOf(TextW F) {
    const char16_t* p = nullptr;
    F(&p);
    return p ? QString::fromUtf16(p) : QString("<null>");
}

TEST(ModuleExports, ServerIdentityBeforeAnyLoad) {
    Module m;
    ASSERT_TRUE(m.Lib) << dlerror();
    EXPECT_EQ(TextOf(m.Get<TextW>("getServerNameNetW")), "VNmTupexBD.VNmTupex");
    const QString guid = TextOf(m.Get<TextW>("getServerGuidNetW"));
    // 32 hex digits, 4 hyphens and 2 braces make 38 characters.
    EXPECT_EQ(guid.size(), 38);
    EXPECT_TRUE(guid.startsWith('{') && guid.endsWith('}'));
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{16}$").match(TextOf(m.Get<TextW>("getServerPublicTW"))).hasMatch());
    // The plain forms hand over a new automation string with the same text.
    for (const char* name : {"getServerNameNet", "getServerGuidNet", "getServerPublicT"}) {
        // The caller owns this string, so it is freed at the end of the pass. Its length is
        // counted in UTF-16 units, the same unit as QString::size().
        rtl::BSTR b = m.Get<Text>(name)();
        const QString viaW = TextOf(m.Get<TextW>((std::string(name) + "W").c_str()));
        EXPECT_EQ(rtl::OleStrToQString(b), viaW) << name;
        EXPECT_EQ(rtl::SysStringLen(b), uint32_t(viaW.size()));
        rtl::SysFreeString(b);
    }
    // The text is constant module data: the same address every time.
    const char16_t *a = nullptr, *b = nullptr;
    // The addresses are compared, not the texts: two equal copies would fail here.
    m.Get<TextW>("getServerNameNetW")(&a);
    m.Get<TextW>("getServerNameNetW")(&b);
    EXPECT_EQ(a, b);
}

TEST(ModuleExports, LoadResizeUnloadTwice) {
    // Registered once, outside the loop, so its login count carries over: 1 after the first round,
    // 2 after the second.
    auto server = hosttest::RegisterTestServer();
    // Both rounds open the module, load, resize, unload and close it, so the second one fails if
    // the first leaves something behind. Round 0 enters through VOpLoadDllW and round 1 through
    // VOpLoadDll, with the same checks after both.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Module m;
        ASSERT_TRUE(m.Lib) << dlerror();
        QWidget taskArea;
        taskArea.resize(900, 640);
        taskArea.show();
        // A different user per round exposes a global still holding the previous round's value.
        const QString user = round == 0 ? "ana" : "luis";
        // The seventh text mixes a quoted filter with loose words: the quoted part ends up in
        // gStParHpv without its quotes, and P1 and X become the list. The eighth is split at the
        // semicolon into version and date.
        const QStringList args = {"NET", "VARNEK", "srv01", user, "clave", "2",
                                  "P1 \"AND COD_EMPR = 1\" X", "18.0;2017-06-01"};
        uintptr_t h = 0;
        if (round == 0) {  // UTF-16 texts
            // The pointers lead into the strings of args, which outlives the call.
            auto w = [&](int i) { return reinterpret_cast<const char16_t*>(args[i].utf16()); };
            h = m.Get<LoadW>("VOpLoadDllW")(uintptr_t(taskArea.winId()), w(0), w(1), w(2), w(3),
                                            w(4), w(5), w(6), w(7));
        } else {  // automation strings, kept and freed by the caller
            // These strings are gone when this block ends, before the checks below read the
            // globals, so the module can't merely keep pointers to them.
            std::vector<std::unique_ptr<rtl::TOleStr>> b;
            for (const QString& a : args) b.push_back(std::make_unique<rtl::TOleStr>(a));
            h = m.Get<Load>("VOpLoadDll")(uintptr_t(taskArea.winId()), b[0]->Get(), b[1]->Get(),
                                          b[2]->Get(), b[3]->Get(), b[4]->Get(), b[5]->Get(),
                                          b[6]->Get(), b[7]->Get());
        }
        // The handle returned is the screen's window id. QWidget::find can turn it back into a
        // widget because host and module share one process and one Qt.
        auto* screen = qobject_cast<TFrmFormaProcesos*>(QWidget::find(WId(h)));
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->parentWidget(), &taskArea);
        EXPECT_EQ(host::Application()->Handle(), taskArea.winId());
        EXPECT_EQ(gHandleTareas, taskArea.winId());
        EXPECT_EQ(gStParUsu, user);
        EXPECT_EQ(gStParPas, "clave");
        // Connected at creation: the framework's globals and the session's company.
        EXPECT_EQ(server->Logins, round + 1);
        EXPECT_EQ(gStCodiUsua, user);
        // The test server's session numbers start at 1001 and go up by one per login.
        EXPECT_EQ(gInSessionID, 1001 + round);
        EXPECT_EQ(gStCodiEmpr, "2");
        EXPECT_EQ(host::Application()->Tag(), 2);
        EXPECT_EQ(gStProtocolo, "NET");
        EXPECT_EQ(gStAliasCnx, "VARNEK");
        EXPECT_EQ(gStParHpv, "AND COD_EMPR = 1");
        ASSERT_TRUE(gSlParams);
        EXPECT_EQ(*gSlParams, QStringList({"P1", "X"}));
        EXPECT_EQ(gStVersionCliente, "18.0");
        EXPECT_EQ(gStFechaCliente, "2017-06-01");
        EXPECT_EQ(gStServerName, "VNmTupex.VNmTupexDmr");
        EXPECT_EQ(gStServerNameNet, "VNmTupexBD.VNmTupex");
        EXPECT_EQ(gStServerGUIDNet, TextOf(m.Get<TextW>("getServerGuidNetW")));
        EXPECT_EQ(gStPublicKeyToken, TextOf(m.Get<TextW>("getServerPublicTW")));
        EXPECT_EQ(gStNombProg, "VNmTupex");
        // The three objects belong to the application object, created in order.
        QStringList names;
        for (QObject* o : host::Application()->Components()) names << o->objectName();
        EXPECT_EQ(names, QStringList({"DtmGnLibre", "DtmNmTupex", "FrmNmTupex"}));

        m.Get<Resize2>("CambiarTamano")(700, 500);
        EXPECT_EQ(screen->size(), QSize(700, 500));
        m.Get<Resize1>("CambiarAltura")(450);
        EXPECT_EQ(screen->size(), QSize(700, 450));
        m.Get<ResizeW>("CambiarTamanoW")("640", " 480");
        EXPECT_EQ(screen->size(), QSize(640, 480));
        // The good half of a bad pair must not be applied: the size is still 640 by 480 after both
        // calls, with the bad text in either position.
        EXPECT_THROW(m.Get<ResizeW>("CambiarTamanoW")("640", "alto"), rtl::EConvertError);
        EXPECT_THROW(m.Get<ResizeW>("CambiarTamanoW")("ancho", "480"), rtl::EConvertError);
        EXPECT_EQ(screen->size(), QSize(640, 480));

        // Unloaded in order: the library data module, the screen (closed first), the
        // interface data module.
        QStringList freed;
        // The name is copied into the lambda while the object is still alive. The order seen here
        // differs from creation, where the screen came last.
        for (QObject* o : host::Application()->Components())
            QObject::connect(o, &QObject::destroyed, [&freed, n = o->objectName()] { freed << n; });
        bool closedFirst = false;
        // Notes that a close event arrived and returns false, so the screen still handles it.
        struct CloseSpy : QObject {
            bool* Flag;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Close) *Flag = true;
                return false;
            }
        } spy;
        spy.Flag = &closedFirst;
        screen->installEventFilter(&spy);
        m.Get<void (*)()>("VOpUnLoadDll")();
        EXPECT_EQ(freed, QStringList({"DtmGnLibre", "FrmNmTupex", "DtmNmTupex"}));
        EXPECT_TRUE(closedFirst);
        // Looked up by the saved id, since screen now points to a destroyed widget.
        EXPECT_EQ(QWidget::find(WId(h)), nullptr);
        EXPECT_TRUE(host::Application()->Components().isEmpty());
        // Size calls after the unload find no screen and do nothing.
        m.Get<Resize2>("CambiarTamano")(10, 10);
    }
}

// A filter of blanks is stored as given but yields no list, not even an empty one. The version
// text has no semicolon here, so the date stays empty.
TEST(ModuleExports, BlankFilterLeavesItAndMakesNoList) {
    auto server = hosttest::RegisterTestServer();
    Module m;
    ASSERT_TRUE(m.Lib) << dlerror();
    QWidget taskArea;
    // A list left by an earlier session's filter is not kept.
    gSlParams = std::make_unique<QStringList>(QStringList{"de", "antes"});
    const uintptr_t h = m.Get<LoadW>("VOpLoadDllW")(uintptr_t(taskArea.winId()), u"NET", u"",
                                                    u"", u"u", u"clave", u"", u" \t ", u"18.0");
    EXPECT_NE(h, 0u);
    EXPECT_EQ(gStParHpv, " \t ");
    EXPECT_FALSE(gSlParams);
    EXPECT_EQ(gStVersionCliente, "18.0");
    EXPECT_EQ(gStFechaCliente, "");
    EXPECT_EQ(host::Application()->Tag(), 1);  // no company given: the first one
    m.Get<void (*)()>("VOpUnLoadDll")();
}

// An error thrown inside the module must reach the host with its type and message intact.
// VOpUnLoadDll isn't called after a failure, so the load has to remove whatever it had already
// created, and the second case starts from that state.
TEST(ModuleExports, FailedLoadReachesTheHostAndLeavesNothing) {
    auto server = hosttest::RegisterTestServer();
    Module m;
    ASSERT_TRUE(m.Lib) << dlerror();
    QWidget taskArea;
    auto load = m.Get<LoadW>("VOpLoadDllW");
    const struct {
        const char16_t *Password, *Company;
        QString Message;
    } cases[] = {
        {u"mala", u"1", "Usuario o clave no válidos"},
        {u"clave", u"9", "El usuario u no tiene permiso en la empresa 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message.toStdString());
        try {
            load(uintptr_t(taskArea.winId()), u"NET", u"", u"", u"u", c.Password, c.Company, u"",
                 u"1;2");
            ADD_FAILURE() << "no error";
        } catch (const rtl::Exception& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
        EXPECT_TRUE(host::Application()->Components().isEmpty());
    }
}

} // namespace
