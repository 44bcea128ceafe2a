#pragma once
// The full page of a PDF sent in a conversation: a top bar (close, title, save), then a
// spinner while the file is fetched, the error view with "Повторить", or the pages one under
// the other fitted to the width, above a page indicator.

#include <QUrl>
#include <QWidget>

class QLabel;
class QPdfView;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace nelvik::app {

class PdfViewerState;

class PdfViewer : public QWidget {
    Q_OBJECT
public:
    PdfViewer(QUrl url, QString fileName, QWidget* parent = nullptr);
    ~PdfViewer() override;

    PdfViewerState& state() const { return *_state; }
    QPdfView* pageView() const { return _view; }

    static constexpr const char* kRetryButtonName = "pdfRetry";
    static constexpr const char* kSaveButtonName = "pdfSave";
    static constexpr const char* kCloseButtonName = "pdfClose";

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildBody();
    void updateTitle();
    void save();

    PdfViewerState* _state;
    bool _started = false;
    QStackedWidget* _body;
    QPdfView* _view;
    QLabel* _indicator;
    QLabel* _title;
};

} // namespace nelvik::app
