// Small line icons on a 24-unit grid, drawn in the current text colour.
import type { CSSProperties, ReactNode } from "react";

export interface IconFrameProps {
  size?: number;
  strokeWidth?: number;
  style?: CSSProperties;
  children: ReactNode;
}

// The one icon frame of the interface; each area draws its own paths in it.
export function Icon({ size = 15, strokeWidth = 2, style, children }: IconFrameProps) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={strokeWidth}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      style={style}
    >
      {children}
    </svg>
  );
}

type IconProps = { size?: number };

export const SidebarIcon = ({ size }: IconProps) => (
  <Icon size={size}>
    <rect x="3" y="4" width="18" height="16" rx="2" />
    <path d="M9 4v16" />
  </Icon>
);

export const FolderIcon = ({ size }: IconProps) => (
  <Icon size={size}>
    <path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" />
  </Icon>
);

export const PencilIcon = ({ size }: IconProps) => (
  <Icon size={size}>
    <path d="M4 20h4L19 9l-4-4L4 16z" />
    <path d="M13.5 6.5l4 4" />
  </Icon>
);

export const SplitIcon = ({ size }: IconProps) => (
  <Icon size={size}>
    <rect x="3" y="4" width="18" height="16" rx="2" />
    <path d="M12 4v16" />
  </Icon>
);

export const DownloadIcon = ({ size }: IconProps) => (
  <Icon size={size}>
    <path d="M12 4v11" />
    <path d="M7 10l5 5 5-5" />
    <path d="M5 20h14" />
  </Icon>
);

export const ChevronDownIcon = ({ size = 12, open = false }: IconProps & { open?: boolean }) => (
  <span style={{ display: "inline-flex", transition: "transform 0.15s", transform: open ? "rotate(180deg)" : "none" }}>
    <Icon size={size}>
      <path d="M6 9l6 6 6-6" />
    </Icon>
  </span>
);

export const SparkleIcon = ({ size }: IconProps) => (
  <Icon size={size}>
    <path d="M12 3l1.8 5.2L19 10l-5.2 1.8L12 17l-1.8-5.2L5 10l5.2-1.8z" />
    <path d="M19 16l.7 1.8 1.8.7-1.8.7L19 21l-.7-1.8-1.8-.7 1.8-.7z" />
  </Icon>
);

export const CodeIcon = ({ size }: IconProps) => (
  <Icon size={size}>
    <path d="M8 7l-5 5 5 5" />
    <path d="M16 7l5 5-5 5" />
  </Icon>
);

export const GearIcon = ({ size }: IconProps) => (
  <Icon size={size}>
    <circle cx="12" cy="12" r="3" />
    <path d="M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z" />
  </Icon>
);

export const CloseIcon = ({ size = 14 }: IconProps) => (
  <Icon size={size}>
    <path d="M6 6l12 12" />
    <path d="M18 6L6 18" />
  </Icon>
);

export const StarIcon = ({ size = 15 }: IconProps) => (
  <svg width={size} height={size} viewBox="0 0 24 24" fill="currentColor" aria-hidden="true">
    <path d="M12 2l2.2 7.8L22 12l-7.8 2.2L12 22l-2.2-7.8L2 12l7.8-2.2z" />
  </svg>
);

export const TerminalIcon = ({ size }: IconProps) => (
  <Icon size={size}>
    <path d="M4 17l6-5-6-5" />
    <path d="M12 19h8" />
  </Icon>
);

export const GitIcon = ({ size }: IconProps) => (
  <Icon size={size}>
    <circle cx="6" cy="6" r="2" />
    <circle cx="6" cy="18" r="2" />
    <circle cx="18" cy="9" r="2" />
    <path d="M6 8v8" />
    <path d="M18 11c0 4-6 3-10 6" />
  </Icon>
);

export const ConsoleIcon = ({ size }: IconProps) => (
  <Icon size={size}>
    <rect x="3" y="4" width="18" height="16" rx="2" />
    <path d="M7 9l3 3-3 3" />
    <path d="M13 15h4" />
  </Icon>
);

export const ExitIcon = ({ size }: IconProps) => (
  <Icon size={size}>
    <path d="M10 4H5a1 1 0 0 0-1 1v14a1 1 0 0 0 1 1h5" />
    <path d="M16 16l4-4-4-4" />
    <path d="M20 12H9" />
  </Icon>
);

// The product's mark: a drop in a rounded square over two faint ellipses.
export const QuirelMark = () => (
  <svg width={20} height={20} viewBox="0 0 20 20" aria-hidden="true">
    <rect width="20" height="20" rx="4" fill="var(--text)" />
    <path d="M10 3.5C12.6 7 14 9.2 14 11a4 4 0 0 1-8 0c0-1.8 1.4-4 4-7.5z" fill="var(--bg)" />
    <ellipse cx="10" cy="16.3" rx="4.5" ry="0.9" fill="var(--bg)" opacity="0.35" />
    <ellipse cx="10" cy="18.2" rx="2.8" ry="0.6" fill="var(--bg)" opacity="0.2" />
  </svg>
);
