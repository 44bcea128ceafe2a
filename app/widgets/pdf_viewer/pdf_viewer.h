#pragma once
// The full page of a PDF sent in a conversation: a top bar (close, title, save), then a
// spinner while the file is fetched, the error view with "Повторить", or the pages one under
// the other fitted to the width, above a page indicator.

#include <QUrl>
#include <optional>
#include <QWidget>

class QAbstractScrollArea;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace nelvik::app {

class PdfViewerState;

class PdfViewer : public QWidget {
    Q_OBJECT
public:
    // `pagesModule`: the module the pages come from (PdfPages::kModuleFile unless a test says).
    // `fileSize`: the size the message gives the file, which the cached copy must have.
    PdfViewer(QUrl url, QString fileName, std::optional<qint64> fileSize = std::nullopt, QWidget* parent = nullptr,
              const QString& pagesModule = {});
    ~PdfViewer() override;

    PdfViewerState& state() const { return *_state; }
    // The view of the pages; null when their module could not be loaded.
    QAbstractScrollArea* pageView() const { return _view; }

    static constexpr const char* kRetryButtonName = "pdfRetry";
    static constexpr const char* kSaveButtonName = "pdfSave";
    static constexpr const char* kCloseButtonName = "pdfClose";

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Escape closes the page, as its close button does.
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildBody();
    void updateTitle();
    void save();

    PdfViewerState* _state;
    bool _started = false;
    QStackedWidget* _body;
    QAbstractScrollArea* _view = nullptr;
    QLabel* _indicator;
    QLabel* _title;
};

} // namespace nelvik::app
