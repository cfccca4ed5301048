export type ViewMode = "preview" | "edit" | "split";

// Below this inner width a split view becomes the plain editor on resize.
export const NARROW_WINDOW_PX = 700;

export interface ViewModeContext {
  viewMode: ViewMode;
  isViewingHistory: boolean;
  canEdit: boolean;
  hasDocumentPath: boolean;
}

const NEXT: Record<ViewMode, ViewMode> = { preview: "edit", edit: "split", split: "preview" };

// The next view mode, "openFirst" when the user must open a file first, or
// null when the mode stays (a snapshot is shown or the kind cannot be edited).
export function cycleViewMode(context: ViewModeContext): ViewMode | "openFirst" | null {
  if (context.isViewingHistory || !context.canEdit) return null;
  if (!context.hasDocumentPath && context.viewMode === "preview") return "openFirst";
  return NEXT[context.viewMode];
}

export function viewModeAfterResize(innerWidth: number, viewMode: ViewMode): ViewMode {
  return innerWidth < NARROW_WINDOW_PX && viewMode === "split" ? "edit" : viewMode;
}
