// Catches a failure while rendering a view (a viewer chunk that cannot be
// loaded included) and shows it in place of the view until another content
// is shown.
import { Component, type ReactNode } from "react";
import { AlertCircleIcon } from "../icons";

interface Props {
  resetKey: unknown;
  fallbackMessage?: string;
  children: ReactNode;
}

interface State {
  hasError: boolean;
  message: string;
  resetKey: unknown;
}

export class RenderErrorBoundary extends Component<Props, State> {
  state: State = { hasError: false, message: "", resetKey: this.props.resetKey };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { hasError: true, message: error instanceof Error ? error.message : String(error) };
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    if (props.resetKey === state.resetKey) return null;
    return { hasError: false, message: "", resetKey: props.resetKey };
  }

  // Nothing is logged: the block on screen is the report.
  componentDidCatch(): void {}

  render(): ReactNode {
    if (!this.state.hasError) return this.props.children;
    return (
      <div className="viewer-message" style={{ flexDirection: "column" }}>
        <AlertCircleIcon size={32} style={{ opacity: 0.5, marginBottom: 12 }} />
        <div style={{ fontSize: 13 }}>{this.props.fallbackMessage ?? "Failed to render this file"}</div>
        <div style={{ fontSize: 11, marginTop: 6, opacity: 0.6 }}>{this.state.message}</div>
      </div>
    );
  }
}
