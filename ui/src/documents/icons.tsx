// Line icons of the documents area on a 24-unit grid, in the current text colour.
import type { CSSProperties, ReactNode } from "react";
import { Icon as IconFrame } from "../platform/icons";
import type { FileKind } from "./fileKinds";

interface IconProps {
  size?: number;
  style?: CSSProperties;
}

function Icon({ size = 16, style, children }: IconProps & { children: ReactNode }) {
  return (
    <IconFrame size={size} strokeWidth={1.8} style={{ flexShrink: 0, ...style }}>
      {children}
    </IconFrame>
  );
}

const page = <path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z M14 3v5h5" />;

export const PageIcon = (props: IconProps) => <Icon {...props}>{page}</Icon>;

export const FolderIcon = (props: IconProps) => (
  <Icon {...props}>
    <path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" />
  </Icon>
);

export const ChevronRightIcon = (props: IconProps) => (
  <Icon {...props}>
    <path d="M9 6l6 6-6 6" />
  </Icon>
);

export const SearchIcon = (props: IconProps) => (
  <Icon {...props}>
    <circle cx="11" cy="11" r="7" />
    <path d="M20 20l-3.5-3.5" />
  </Icon>
);

export const AlertCircleIcon = (props: IconProps) => (
  <Icon {...props}>
    <circle cx="12" cy="12" r="9" />
    <path d="M12 8v4M12 16h.01" />
  </Icon>
);

export const SpinnerIcon = (props: IconProps) => (
  <Icon {...props} style={{ animation: "quirel-spin 0.8s linear infinite", ...props.style }}>
    <path d="M12 3a9 9 0 1 0 9 9" />
  </Icon>
);

// The icon of a file row by the kind of its name.
export function FileIcon({ kind, size = 16, style }: IconProps & { kind: FileKind }) {
  switch (kind) {
    case "image":
      return (
        <Icon size={size} style={style}>
          <rect x="3" y="4" width="18" height="16" rx="2" />
          <circle cx="9" cy="10" r="1.5" />
          <path d="M21 16l-5-5-9 9" />
        </Icon>
      );
    case "pdf":
      return (
        <Icon size={size} style={style}>
          {page}
          <path d="M9 13h6M9 17h6" />
        </Icon>
      );
    case "docx":
      return (
        <Icon size={size} style={style}>
          {page}
          <path d="M9 11h6M9 14h6M9 17h4" />
        </Icon>
      );
    case "code":
      return (
        <Icon size={size} style={style}>
          <path d="M8 8l-4 4 4 4M16 8l4 4-4 4" />
        </Icon>
      );
    default:
      return <PageIcon size={size} style={style} />;
  }
}
