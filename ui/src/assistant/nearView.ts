// Tells when elements come near the visible part of the window: the blocks of
// a long answer are laid out only from then on.
export class NearView {
  private readonly waiting = new Map<Element, () => void>();
  private readonly observer: IntersectionObserver;

  constructor(margin = "1000px 0px") {
    this.observer = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) if (entry.isIntersecting) this.reached(entry.target);
      },
      { rootMargin: margin },
    );
  }

  // Calls `near` once, when the element is within the margin of the view.
  watch(element: Element, near: () => void): void {
    this.waiting.set(element, near);
    this.observer.observe(element);
  }

  forget(element: Element): void {
    this.waiting.delete(element);
    this.observer.unobserve(element);
  }

  stop(): void {
    this.observer.disconnect();
    this.waiting.clear();
  }

  private reached(element: Element): void {
    const near = this.waiting.get(element);
    this.forget(element);
    near?.();
  }
}
