import { useEffect, useRef, useState } from "react";
import { useEnterprise } from "../account/EnterpriseProvider";
import { useI18n } from "../i18n";
import type { EnterpriseModel } from "../platform/nativeApi";
import { CloseIcon } from "../platform/icons";
import { chooseModel, presetMenu } from "./modelMenu";
import { basePromptPresetOf } from "./presets";
import type { AiConfig } from "./types";

interface ChatHeaderProps {
  config: AiConfig | null;
  skillName: string;
  notesCount: number;
  hasEntries: boolean;
  onNewChat: () => void;
  onCopyChat: () => void;
  onOpenHistory: () => void;
  onOpenSettings: () => void;
  onClose: () => void;
  onConfigChosen: (config: AiConfig) => void;
}

// Closes a menu on a mouse press outside its element.
function useDismiss(open: boolean, setOpen: (open: boolean) => void) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (!ref.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [open, setOpen]);
  return ref;
}

export function SkillBadge({ name }: { name: string }) {
  return (
    <span className="ai-badge ai-skill-badge" title={`Active Skill: ${name}`}>
      {name}
    </span>
  );
}

function ModelMenu({ config, onChosen }: { config: AiConfig; onChosen: (config: AiConfig | null) => void }) {
  const { t } = useI18n();
  return (
    <div className="ctx-menu ai-model-menu" role="menu">
      {presetMenu(config).map((entry) => (
        <button
          key={`${entry.label}:${entry.model}`}
          type="button"
          role="menuitem"
          className={`ctx-menu-item ai-model-entry${entry.highlighted ? " active" : ""}`}
          aria-disabled={!entry.enabled}
          title={entry.enabled ? undefined : t("ai.keyNotConfigured")}
          onClick={() => entry.enabled && onChosen(chooseModel(config, entry))}
        >
          <span>{entry.label}</span>
          <span className="ai-model-name">
            {entry.apiUrl !== null && entry.model}
            {!entry.enabled && " 🔒"}
          </span>
        </button>
      ))}
    </div>
  );
}

// While an enterprise session exists: the organisation's models only.
function EnterpriseModelMenu(props: { config: AiConfig; models: EnterpriseModel[]; onChosen: (config: AiConfig) => void }) {
  const { t } = useI18n();
  return (
    <div className="ctx-menu ai-model-menu" role="menu">
      {props.models.length === 0 && <div className="ctx-menu-item ai-model-empty">{t("enterprise.noModels")}</div>}
      {props.models.map((model) => (
        <button
          key={model.id}
          type="button"
          role="menuitem"
          className={`ctx-menu-item ai-model-entry${model.id === props.config.model ? " active" : ""}`}
          onClick={() => props.onChosen({ ...props.config, model: model.id })}
        >
          <span>{model.display_name}</span>
        </button>
      ))}
    </div>
  );
}

export function ChatHeader(props: ChatHeaderProps) {
  const { config } = props;
  const { t, lang } = useI18n();
  const { session } = useEnterprise();
  const [modelOpen, setModelOpen] = useState(false);
  const [moreOpen, setMoreOpen] = useState(false);
  const modelRef = useDismiss(modelOpen, setModelOpen);
  const moreRef = useDismiss(moreOpen, setMoreOpen);
  const preset = config ? basePromptPresetOf(config.base_prompt ?? "") : undefined;

  const moreItem = (label: string, action: () => void, className = "") => (
    <button
      type="button"
      role="menuitem"
      className={`ctx-menu-item ${className}`.trim()}
      onClick={() => {
        setMoreOpen(false);
        action();
      }}
    >
      {label}
    </button>
  );

  return (
    <header className="ai-header">
      <div className="ai-header-row">
        <span className="ai-header-title">{t("ai.title")}</span>
        {session && <span className="ai-badge ai-org-badge">{session.org_name || "Enterprise"}</span>}
        {config && (
          <div ref={modelRef} className="ai-menu-anchor">
            <button type="button" className="ai-model-btn" title={t("ai.switchModel")} onClick={() => setModelOpen(!modelOpen)}>
              {config.model} ▾
            </button>
            {modelOpen && session && (
              <EnterpriseModelMenu
                config={config}
                models={session.models}
                onChosen={(chosen) => {
                  setModelOpen(false);
                  props.onConfigChosen(chosen);
                }}
              />
            )}
            {modelOpen && !session && (
              <ModelMenu
                config={config}
                onChosen={(chosen) => {
                  setModelOpen(false);
                  if (chosen) props.onConfigChosen(chosen);
                }}
              />
            )}
          </div>
        )}
        <span className="ai-header-spacer" />
        <button type="button" className="sidebar-action-btn" title={t("ai.newChat")} aria-label={t("ai.newChat")} onClick={props.onNewChat}>
          +
        </button>
        <div ref={moreRef} className="ai-menu-anchor">
          <button type="button" className="sidebar-action-btn" title="More actions" aria-label="More actions" onClick={() => setMoreOpen(!moreOpen)}>
            ⋯
          </button>
          {moreOpen && (
            <div className="ctx-menu ai-more-menu" role="menu">
              {props.hasEntries && moreItem(t("ai.copyChat"), props.onCopyChat)}
              {moreItem(t("ai.chatHistory"), props.onOpenHistory)}
              {moreItem(t("ai.modelSettings"), props.onOpenSettings)}
              {props.hasEntries && (
                <>
                  <div className="ctx-menu-sep" />
                  {moreItem(t("ai.clearChat"), props.onNewChat, "ai-danger")}
                </>
              )}
            </div>
          )}
        </div>
        <button type="button" className="sidebar-action-btn" title={t("ai.close")} aria-label={t("ai.close")} onClick={props.onClose}>
          <CloseIcon />
        </button>
      </div>
      {config && (
        <div className="ai-header-badges">
          <span className="ai-badge">{preset ? (lang === "zh" ? preset.label_zh : preset.label) : t("aiConfig.custom")}</span>
          <SkillBadge name={props.skillName} />
          {props.notesCount > 0 && <span className="ai-badge-text">{t("ai.memories", { n: props.notesCount })}</span>}
        </div>
      )}
    </header>
  );
}
