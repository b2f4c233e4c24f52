/*
 * Declares a scrolling view that keeps its scroll position in the bounds origin instead of in a
 * separate field. Size, inset and behaviour setters store their value and do nothing else, so a
 * changed content size does not move the offset by itself. A move of the offset is passed first to
 * the subclass through contentOffsetDidChange and then to the scroll delegate, which is held
 * weakly.
 */
#pragma once

#include <memory>

#include "platform/ui/View.h"

namespace platform::ui {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    // The empty default lets a delegate override this only when it cares about scrolling.
    virtual void scrollViewDidScroll(ScrollView&) {}
};

// A view whose content may be larger than itself; the content offset is the bounds origin.
class ScrollView : public View {
public:
    using View::View;
    std::string kind() const override { return "ScrollView"; }

    Size contentSize() const { return m_contentSize; }
    // Does not pull the offset back when the content shrinks; a subclass that needs that does it
    // itself, as TableView does after a reload.
    void setContentSize(Size size) { m_contentSize = size; }
    Point contentOffset() const { return bounds().origin(); }
    void setContentOffset(Point offset, bool animated = false);
    EdgeInsets contentInset() const { return m_inset; }
    void setContentInset(EdgeInsets inset) { m_inset = inset; }
    bool scrollsToTop() const { return m_scrollsToTop; }
    void setScrollsToTop(bool scrolls) { m_scrollsToTop = scrolls; }
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled) { m_scrollEnabled = enabled; }
    bool isPagingEnabled() const { return m_paging; }
    void setPagingEnabled(bool paging) { m_paging = paging; }
    bool bounces() const { return m_bounces; }
    void setBounces(bool bounces) { m_bounces = bounces; }
    bool showsVerticalScrollIndicator() const { return m_vIndicator; }
    void setShowsVerticalScrollIndicator(bool shows) { m_vIndicator = shows; }
    bool showsHorizontalScrollIndicator() const { return m_hIndicator; }
    void setShowsHorizontalScrollIndicator(bool shows) { m_hIndicator = shows; }

    // Null when no delegate was set or when it has since been destroyed, so check the result
    // before each use.
    std::shared_ptr<ScrollViewDelegate> scrollDelegate() const { return m_delegate.lock(); }
    void setScrollDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { m_delegate = std::move(delegate); }

    void describe(nlohmann::json& out) const override;

protected:
    // Called after every change of the content offset, before the scroll delegate hears of it.
    virtual void contentOffsetDidChange() {}

private:
    Size m_contentSize;
    EdgeInsets m_inset;
    bool m_scrollsToTop = true;
    bool m_scrollEnabled = true;
    bool m_paging = false;
    bool m_bounces = true;
    bool m_vIndicator = true;
    bool m_hIndicator = true;
    std::weak_ptr<ScrollViewDelegate> m_delegate;
};

}  // namespace platform::ui
