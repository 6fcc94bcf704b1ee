#pragma once

#include <QList>
#include <QPlainTextEdit>
#include <QWidget>

class QPaintEvent;
class QResizeEvent;

// The IPO editor's source view: the reconstructed source, line numbers in a gutter, a mark on
// every changed line and on the cursor line. Read-only until the editor turns free edit on.
class IpoCodeView : public QPlainTextEdit
{
public:
    // The line-number strip over the view's left viewport margin; painted by its view.
    class Gutter : public QWidget
    {
    public:
        explicit Gutter(IpoCodeView* view);
        ~Gutter() override;

        QSize sizeHint() const override;

    protected:
        void paintEvent(QPaintEvent* event) override;

    private:
        IpoCodeView* m_view;
    };

    explicit IpoCodeView(QWidget* parent = nullptr);
    ~IpoCodeView() override;

    // Width in pixels for the digits of the largest line number, plus a margin.
    int gutterWidth() const;
    void paintGutter(QPaintEvent* event);
    // Rebuilds the marks of changedLines and of the cursor line.
    void refreshHighlights();

    Gutter* gutter() const { return m_gutter; }

    // 1-based lines; the editor assigns the list and then calls refreshHighlights.
    QList<int> changedLines;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateGutter(const QRect& rect, int dy);
    void placeGutter();

    Gutter* m_gutter;
};

// Fixed-pitch at 10 points: the family the scripts' authors know where it exists, the
// system's fixed font elsewhere.
QFont ipoEditorFont();
