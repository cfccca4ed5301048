import { Fragment, type KeyboardEvent } from "react";
import { useI18n } from "../i18n";
import { folderName } from "../platform/paths";

export interface WelcomeScreenProps {
  recentDirs: string[];
  onOpenDir: (dir: string) => void;
  onOpen: () => void;
}

// The quick-open hint holds one <kbd> key cap; it is drawn as an element of
// its own rather than parsing the text as HTML.
function withKeyCaps(text: string) {
  return text.split(/<kbd>(.*?)<\/kbd>/).map((piece, index) =>
    index % 2 === 1 ? <kbd key={index}>{piece}</kbd> : <Fragment key={index}>{piece}</Fragment>,
  );
}

export function WelcomeScreen({ recentDirs, onOpenDir, onOpen }: WelcomeScreenProps) {
  const { t } = useI18n();
  const onKeyDown = (dir: string) => (event: KeyboardEvent) => {
    if (event.key === "Enter") onOpenDir(dir);
  };
  return (
    <div className="welcome-screen">
      <div className="welcome-logo">Quirel</div>
      <div className="welcome-tagline">{t("welcome.tagline")}</div>
      <div className="welcome-recent">
        {recentDirs.length > 0 ? (
          <>
            <div className="welcome-recent-title">{t("welcome.recent")}</div>
            {recentDirs.map((dir) => (
              <div
                key={dir}
                className="welcome-recent-item"
                role="button"
                tabIndex={0}
                onClick={() => onOpenDir(dir)}
                onKeyDown={onKeyDown(dir)}
              >
                <span className="welcome-recent-name">{folderName(dir)}</span>
                <span className="welcome-recent-path">{dir}</span>
              </div>
            ))}
          </>
        ) : (
          <div className="welcome-empty">{t("welcome.emptyHint")}</div>
        )}
      </div>
      <button type="button" className="toolbar-btn toolbar-btn-accent" onClick={onOpen}>
        {t("welcome.openFolder")}
      </button>
      <div className="welcome-hint">{withKeyCaps(t("welcome.quickOpen"))}</div>
    </div>
  );
}
