import { useEffect, useState, type ReactNode } from "react";
import { AccountTab, EMPTY_PASSWORD_FORM } from "../account/AccountTab";
import { EnterpriseLoginEntry } from "../account/EnterpriseLoginEntry";
import { useEnterprise } from "../account/EnterpriseProvider";
import type { PasswordForm } from "../account/passwordRule";
import { useI18n, type TranslationKey } from "../i18n";
import { McpServersTab } from "../mcp/McpServersTab";
import { useMcpPage } from "../mcp/useMcpPage";
import { AppearanceTab } from "./AppearanceTab";
import { Modal } from "../platform/Modal";
import { SecretsWaitingNote } from "../platform/SecretsWaitingNote";
import { getSnapshotStats, loadSettings, mcpConfigProblem, mcpListServers, type SnapshotStats } from "../platform/nativeApi";
import { retentionFromSettings, storedRetention, type DataPageProps, type Retention } from "../platform/settingsPages";
import type { ThemeId } from "../platform/themes";
import type { ShowToast } from "../platform/toasts";
import { useFocusTrap } from "../platform/useFocusTrap";
import "./SettingsDialog.css";

export interface SettingsDialogProps {
  visible: boolean;
  onClose: () => void;
  themeId: ThemeId;
  onSetTheme: (theme: ThemeId) => void;
  onToast: ShowToast;
  // The data page of the documents area; its tab shows once it is given.
  renderDataPage?: (props: DataPageProps) => ReactNode;
  // Opens the enterprise login dialog, which the main window owns.
  onOpenEnterpriseLogin?: () => void;
  // The terminal providers page; its tab shows once it is given.
  renderProvidersPage?: (props: { onToast: ShowToast }) => ReactNode;
}

type TabId = "account" | "appearance" | "data" | "mcp" | "providers";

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
  const [passwordForm, setPasswordForm] = useState<PasswordForm>(EMPTY_PASSWORD_FORM);
  const [passwordBusy, setPasswordBusy] = useState(false);
  const { isEnterprise } = useEnterprise();
  const trap = useFocusTrap(visible);
  const mcpPage = useMcpPage();
  const { setServers, setProblem } = mcpPage;

  useEffect(() => {
    if (!visible) return;
    setRetention(storedRetention());
    getSnapshotStats().then(setStats, () => {});
    mcpListServers().then(setServers, () => {});
    mcpConfigProblem().then(setProblem, () => {});
    loadSettings().then(
      (settings) => setRetention((current) => retentionFromSettings(settings, current)),
      () => {},
    );
  }, [visible, setServers, setProblem]);

  if (!visible) return null;

  const loginEntry = props.onOpenEnterpriseLogin && (
    <EnterpriseLoginEntry onCloseSettings={onClose} onOpenLogin={props.onOpenEnterpriseLogin} />
  );
  const tabs: Tab[] = [
    {
      id: "appearance",
      labelKey: "settings.tab.appearance",
      page: () => <AppearanceTab themeId={props.themeId} onSetTheme={props.onSetTheme} footer={loginEntry} />,
    },
  ];
  if (isEnterprise) {
    tabs.unshift({
      id: "account",
      labelKey: "enterprise.account",
      page: () => (
        <AccountTab
          form={passwordForm}
          onFormChange={setPasswordForm}
          busy={passwordBusy}
          onBusyChange={setPasswordBusy}
          onToast={onToast}
          onShowAppearance={() => setTab("appearance")}
        />
      ),
    });
  }
  if (renderDataPage) {
    tabs.push({
      id: "data",
      labelKey: "settings.tab.data",
      page: () =>
        renderDataPage({ stats, onStatsChange: setStats, retention, onRetentionChange: setRetention, onToast, onClose }),
    });
  }
  tabs.push({ id: "mcp", labelKey: "settings.tab.mcp", page: () => <McpServersTab page={mcpPage} onToast={onToast} /> });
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
      <div className="settings-tab-content">
        <SecretsWaitingNote />
        {current.page()}
      </div>
    </Modal>
  );
}
