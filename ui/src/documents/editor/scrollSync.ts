// Proportional scroll position shared by the two panes of the split view.
export interface ScrollMetrics {
  scrollTop: number;
  scrollHeight: number;
  clientHeight: number;
}

const scrollRange = (pane: ScrollMetrics) => pane.scrollHeight - pane.clientHeight || 1;

export function syncedScrollTop(source: ScrollMetrics, target: ScrollMetrics): number {
  return (source.scrollTop / scrollRange(source)) * scrollRange(target);
}
