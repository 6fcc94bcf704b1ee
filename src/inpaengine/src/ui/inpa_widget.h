#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QVBoxLayout;

namespace Inpa {

struct IpoProgram;
class InpaGraphicScreen;
class MainScheduler;
class UIProvider;

// The "INPA Runtime" window: the graphic screen above a status line, with the keys of a running
// script. F1-F10 (F11-F20 with Shift) go to the bound scheduler and the cursor and page keys
// scroll the bound screen model, both called directly: what is bound here belongs to the GUI
// thread, and so does the script it runs. GUI thread only.
class InpaWidget : public QWidget
{
    Q_OBJECT

public:
    explicit InpaWidget(QWidget* parent = nullptr);
    // Stops a bound scheduler; the program goes with the widget.
    ~InpaWidget() override;

    // Binds a script and marks it running. The widget takes the program; provider and scheduler
    // stay the caller's and must stay alive until unbindScript or the widget's end.
    void bindScript(std::unique_ptr<IpoProgram> program, UIProvider* provider,
                    MainScheduler* scheduler);
    // Forgets provider and scheduler; the program stays until the next bind or the widget's end.
    void unbindScript();

    // n is 1 to 20.
    void handleFKeyPress(int fkey);
    void setStatusText(const QString& text);

    InpaGraphicScreen* graphicScreen() const { return screen; }
    QString statusText() const;
    bool isRunning() const { return running; }
    const IpoProgram* boundProgram() const { return program.get(); }

public slots:
    void onShowMessageBox(QString title, QString text);
    void onShowInfoBox(QString title, QString text);
    void onScriptExited();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void runScriptBox(const QString& title, const QString& text, bool info);

    QVBoxLayout* layout = nullptr;
    InpaGraphicScreen* screen = nullptr;
    QLabel* statusLabel = nullptr;
    std::unique_ptr<IpoProgram> program;
    UIProvider* provider = nullptr;
    MainScheduler* scheduler = nullptr;
    bool running = false;
};

} // namespace Inpa
