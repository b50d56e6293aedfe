#pragma once

#include <QAbstractButton>
#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

#include "Engine/Vizi/TrendCutTemplate.h"
#include "Platform/Observation/Subscription.h"
#include "UI/Galleries/TrendCutCard.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace platform {
class Clock;
}

namespace tamrin {

class TrendCutDetailView;
class TrendCutGalleryController;
class ViziState;

// The "Trend Cuts" sheet: a thin view over the editor state's trend-cut gallery controller, which
// keeps the templates, the category and text filter (so they survive reopening) and applies. The
// sheet keeps only the open detail page and the instant expiry is judged against, read once from
// the clock when the sheet is made. GUI thread only.
class TrendCutGalleryView final : public QDialog {
 public:
  static constexpr int sheetWidth = 640;
  static constexpr int sheetHeight = 460;
  static constexpr int minimumColumnWidth = 180;
  static constexpr int gridSpacing = 16;

  // One grid item: a plain button around a card, spoken as the card's sentence.
  class CardButton final : public QAbstractButton {
   public:
    explicit CardButton(QWidget* parent);
    TrendCutCard& card() const { return *card_; }
    std::size_t position = 0;

   protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

   private:
    TrendCutCard* card_ = nullptr;
  };

  TrendCutGalleryView(ViziState& state, std::function<void()> onClose, QWidget* parent = nullptr,
                      const platform::Clock* clock = nullptr);
  ~TrendCutGalleryView() override;

  double now() const { return now_; }
  const std::optional<TrendCutTemplate>& selected() const { return selected_; }
  bool hasClips() const;

  // The grid's items in order (only those now listed), the empty state, the filter controls.
  std::vector<CardButton*> cards() const;
  QWidget& emptyState() const { return *empty_; }
  QLineEdit& filterField() const { return *filter_; }
  std::vector<QAbstractButton*> categoryButtons() const;
  QPushButton& backButton() const { return *back_; }
  QPushButton& closeButton() const { return *close_; }
  TrendCutDetailView* detail() const { return detail_; }

  void open(std::size_t position);
  void back();
  // Re-reads the controller now (what each announced change does on the next turn).
  void refresh();

  void reject() override;

 protected:
  // The grid lays its cards out whenever its width changes.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildHeader();
  QWidget* buildFilterBar();
  void rebuildCategories();
  void layoutGrid();
  void showDetail();
  void apply();

  ViziState& state_;
  TrendCutGalleryController& gallery_;
  std::function<void()> onClose_;
  double now_ = 0;
  std::optional<TrendCutTemplate> selected_;
  std::vector<TrendCutTemplate> listed_;
  // What each template of the catalogue shows and says, made once per catalogue: the instant is
  // fixed for the sheet's life, so only another catalogue changes it.
  struct Shown {
    TrendCutCard::Content content;
    QString spoken;
  };
  std::vector<TrendCutTemplate> shownFor_;
  std::vector<std::optional<Shown>> shown_;
  std::vector<CardButton*> pool_;
  std::vector<std::string> categoryIDs_;
  bool hadClips_ = false;

  QPushButton* back_ = nullptr;
  QPushButton* close_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QWidget* gridPage_ = nullptr;
  QWidget* categoryRow_ = nullptr;
  QButtonGroup* categories_ = nullptr;
  QLineEdit* filter_ = nullptr;
  QStackedWidget* gridOrEmpty_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* grid_ = nullptr;
  QWidget* empty_ = nullptr;
  TrendCutDetailView* detail_ = nullptr;
  std::vector<platform::Subscription> subscriptions_;
};

}  // namespace tamrin
