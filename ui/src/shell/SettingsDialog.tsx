import { useEffect, useState, type ReactNode } from "react";
import { useI18n, type TranslationKey } from "../i18n";
import { AppearanceTab } from "./AppearanceTab";
import { Modal } from "./Modal";
import { getSnapshotStats, loadSettings, type SnapshotStats } from "./nativeApi";
import { retentionFromSettings, storedRetention, type DataPageProps, type Retention } from "./settingsPages";
import type { ThemeId } from "./themes";
import type { ShowToast } from "./toasts";
import { useFocusTrap } from "./useFocusTrap";

export interface SettingsDialogProps {
  visible: boolean;
  onClose: () => void;
  themeId: ThemeId;
  onSetTheme: (theme: ThemeId) => void;
  onToast: ShowToast;
  // The data page of the documents area; its tab shows once it is given.
  renderDataPage?: (props: DataPageProps) => ReactNode;
  // The terminal providers page; its tab shows once it is given.
  renderProvidersPage?: (props: { onToast: ShowToast }) => ReactNode;
}

type TabId = "appearance" | "data" | "providers";

interface Tab {
  id: TabId;
  labelKey: TranslationKey;
  page: () => ReactNode;
}

export function SettingsDialog(props: SettingsDialogProps) {
  const { visible, onClose, onToast, renderDataPage, renderProvidersPage } = props;
  const { t } = useI18n();
  const [tab, setTab] = useState<TabId>("appearance");
  const [stats, setStats] = useState<SnapshotStats | null>(null);
  const [retention, setRetention] = useState<Retention>(storedRetention);
  const trap = useFocusTrap(visible);

  useEffect(() => {
    if (!visible) return;
    setRetention(storedRetention());
    getSnapshotStats().then(setStats, () => {});
    loadSettings().then(
      (settings) => setRetention((current) => retentionFromSettings(settings, current)),
      () => {},
    );
  }, [visible]);

  if (!visible) return null;

  const tabs: Tab[] = [
    {
      id: "appearance",
      labelKey: "settings.tab.appearance",
      page: () => <AppearanceTab themeId={props.themeId} onSetTheme={props.onSetTheme} />,
    },
  ];
  if (renderDataPage) {
    tabs.push({
      id: "data",
      labelKey: "settings.tab.data",
      page: () =>
        renderDataPage({ stats, onStatsChange: setStats, retention, onRetentionChange: setRetention, onToast, onClose }),
    });
  }
  if (renderProvidersPage) {
    tabs.push({ id: "providers", labelKey: "settings.tab.providers", page: () => renderProvidersPage({ onToast }) });
  }
  const current = tabs.find((candidate) => candidate.id === tab) ?? tabs[0];

  return (
    <Modal title={t("settings.title")} onClose={onClose} className="settings-tabbed" boxRef={trap}>
      <div className="settings-tab-nav" role="tablist">
        {tabs.map((candidate) => (
          <button
            key={candidate.id}
            type="button"
            role="tab"
            aria-selected={candidate === current}
            className={`settings-tab-btn${candidate === current ? " active" : ""}`}
            onClick={() => setTab(candidate.id)}
          >
            {t(candidate.labelKey)}
          </button>
        ))}
      </div>
      <div className="settings-tab-content">{current.page()}</div>
    </Modal>
  );
}
