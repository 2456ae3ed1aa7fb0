#pragma once
// The base process form: the frame every process screen of the suite inherits. It carries the
// top panel (menu with the title and the company selector, the logo), the main panel with the
// scroll box the screen places its controls in, the accept/cancel/help panel, the progress
// bar panel and the status panel; the connection to the application server, the company
// record and the query-by-example button. The screen overrides FormCreate and
// cmbEmpresaChange and calls the base part.
#include <QWidget>

class QComboBox;
class QFontMetrics;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class SClientDataSet;
class SDataSource;
class SDCOMConnection;
class TVSDBQbe;

namespace host {
/// Texto as it fits in Ancho pixels: whole, or cut at its last word that fits followed by
/// " …" (a single word too long is elided where it must be).
QString RecortarEnPalabra(const QString& Texto, const QFontMetrics& Fm, int Ancho);
} // namespace host

class TFrmFormaProcesos : public QWidget {
    Q_OBJECT
public:
    /// Builds the form, embedded in the application's window when there is one, owned by the
    /// application object.
    explicit TFrmFormaProcesos(QWidget* Parent = nullptr);
    ~TFrmFormaProcesos() override;

    /// Creates a form of class T owned by the application object and runs its creation
    /// handler; a failing handler frees the form and passes the error on.
    template <class T> static T* Create() {
        T* f = new T();
        f->DoCreate();
        return f;
    }

    /// Creation handler: connects DCOMCnction from the session globals, fills the framework's
    /// session globals and the company selector, and selects the session's company.
    virtual void FormCreate(QObject* Sender);
    /// Company selector handler: the chosen company's code goes into the application's Tag
    /// and the company record moves to it.
    virtual void cmbEmpresaChange(QObject* Sender);

    void CambiarAltura(int pInAlto);
    void CambiarTamano(int pInAncho, int pInAlto);

    /// Title of the process: shown in the title band and as caption of the library's message
    /// boxes; the application's title while the screen has set none.
    QString Titulo() const;
    void SetTitulo(const QString& Titulo);

    /// The smallest size at which every control of the screen shows: the design size. The
    /// form can be made smaller (CambiarTamano); its scroll box then scrolls.
    QSize minimumSizeHint() const override;

    /// Native window id (created when missing).
    WId Handle() { return winId(); }

    // Inherited parts, named as the screens refer to them.
    QFrame* PnlSuperior;     // top grid panel
    QFrame* PnlMenu;         //   menu panel: title and company selector
    QLabel* LblTitulo;
    QComboBox* cmbEmpresa;
    QFrame* PnlVarneK;       //   logo panel
    QLabel* ImgVarneK;
    QFrame* PnlPrincipal;    // main panel
    QFrame* PnlInterior;     //   inner panel
    QScrollArea* ScbPrincipal;  // scroll box
    QWidget* ScbContenido;   //   its client area, parent of the screen's controls
    QFrame* PnlOkCancel;
    QPushButton* BitBtnAcepta;
    QPushButton* BitBtnCancela;
    QPushButton* BitBtnAyuda;
    QFrame* PnlProgreso;     // progress-bar panel
    QProgressBar* PgbProgreso;
    QFrame* PnlStatus;
    QLabel* LblStatus;

    TVSDBQbe* VSDBQbe1 = nullptr;
    SDCOMConnection* DCOMCnction = nullptr;
    SClientDataSet* CdsGnEmpre = nullptr;
    SDataSource* DtsFrm = nullptr;

protected:
    void DoCreate();
    /// Fills the company selector from CdsGnEmpre.
    void LlenarEmpresas();
    void closeEvent(QCloseEvent* E) override;
    bool eventFilter(QObject* O, QEvent* E) override;

private:
    /// A button of the accept/cancel panel placed outside the panel is out of sight: it takes
    /// no focus and answers no key (its accelerator would steal a visible button's).
    void AjustarBotonesOcultos();
    void BuildLayout();
    void BuildComponents();
    bool FFilling = false;
};
