import { useCallback, useEffect, useRef, useState } from "react";

export type ToastSeverity = "info" | "success" | "warning" | "error";

export interface Toast {
  id: string;
  message: string;
  severity: ToastSeverity;
}

export type ShowToast = (message: string, severity?: ToastSeverity, duration?: number) => void;

// Older toasts first; newer ones wait until one of these expires.
export const VISIBLE_TOASTS = 3;

export function toastDuration(severity: ToastSeverity, duration?: number): number {
  return duration ?? (severity === "error" ? 5000 : 2500);
}

// The toast queue of the main window: each toast removes itself after its
// duration; every pending removal is cleared when the window goes away.
export function useToasts() {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const dismissToast = useCallback((id: string) => {
    setToasts((list) => list.filter((toast) => toast.id !== id));
  }, []);

  const showToast = useCallback<ShowToast>(
    (message, severity = "info", duration) => {
      const toast: Toast = { id: crypto.randomUUID(), message, severity };
      setToasts((list) => [...list, toast]);
      const timer = setTimeout(() => {
        timers.current.delete(timer);
        dismissToast(toast.id);
      }, toastDuration(severity, duration));
      timers.current.add(timer);
    },
    [dismissToast],
  );

  useEffect(() => {
    const pending = timers.current;
    return () => {
      pending.forEach(clearTimeout);
      pending.clear();
    };
  }, []);

  return { toasts, showToast, dismissToast };
}
