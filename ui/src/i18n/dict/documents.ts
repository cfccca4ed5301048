import { modKeyWord } from "../platform";
import type { DictionaryPart } from "../types";

export const documents = {
  // Document handling in the main window
  "toast.autoSaveFailed": { zh: "切换前自动保存失败", en: "Auto-save failed before switching" },
  "toast.autoSaveFailedKept": {
    zh: "切换前自动保存失败，修改已保存在历史版本中",
    en: "Auto-save failed before switching; your edits are kept in the document's history",
  },
  "notice.saveFailed": {
    zh: "无法保存 {name}：{reason}。修改仍在窗口中，并已存入历史版本",
    en: "Could not save {name}: {reason}. Your edits are still here and kept in its history",
  },
  "notice.saveFailedUnkept": {
    zh: "无法保存 {name}：{reason}。修改仍在窗口中",
    en: "Could not save {name}: {reason}. Your edits are still here",
  },
  "notice.fileGone": {
    zh: "{name} 已被删除或移动，无法保存。修改仍在窗口中，并已存入历史版本",
    en: "{name} was deleted or moved and cannot be saved. Your edits are still here and kept in its history",
  },
  "notice.fileGoneUnkept": {
    zh: "{name} 已被删除或移动，无法保存。修改仍在窗口中",
    en: "{name} was deleted or moved and cannot be saved. Your edits are still here",
  },
  "notice.fileGoneEdited": {
    zh: "{name} 已被删除或移动。修改仍在窗口中，但无法再保存到该文件",
    en: "{name} was deleted or moved. Your edits are still here but can no longer be saved to it",
  },
  "notice.fileGoneClean": { zh: "{name} 已被删除或移动", en: "{name} was deleted or moved" },
  "notice.encoding": {
    zh: "此文件按 {encoding} 读取，保存会改变其编码，因此以只读方式打开",
    en: "Opened read-only: this file was read as {encoding}, which saving would not keep",
  },
  "notice.notExact": {
    zh: "此文件的编码无法准确识别，以只读方式打开，以免保存时损坏",
    en: "Opened read-only: this file's encoding could not be read exactly, and saving would damage it",
  },
  "notice.tooLargeToSave": {
    zh: "未保存：文档超过 10 MB，保存后将无法再打开。修改仍在窗口中",
    en: "Not saved: past 10 MB the note could not be opened again. Your edits are still here",
  },
  "notice.tooLarge": {
    zh: "修改未应用：文档将超过 10 MB，之后将无法再打开",
    en: "Not applied: the note would grow past 10 MB and could not be opened again",
  },
  "toast.largeFile": {
    zh: "此文件较大（{size}MB），打开可能较慢。是否继续？",
    en: "This file is large ({size}MB) and may be slow to open. Continue?",
  },
  "toast.unsupported": { zh: "不支持的文件格式", en: "Unsupported file format" },
  "toast.openFailed": { zh: "无法打开文件，请检查路径是否正确", en: "Cannot open file, check the path" },
  "toast.saved": { zh: "已保存", en: "Saved" },
  "toast.saveFailed": { zh: "保存失败，请检查文件权限", en: "Save failed, check file permissions" },
  "toast.loadHistoryFailed": { zh: "无法加载历史版本", en: "Cannot load history version" },
  "toast.loadExternalFailed": { zh: "加载外部版本失败", en: "Failed to load external version" },
  "toast.created": { zh: "已创建: {name}", en: "Created: {name}" },
  "toast.createdFolder": { zh: "已创建文件夹: {name}", en: "Created folder: {name}" },
  "toast.createFailed": { zh: "创建失败", en: "Create failed" },
  "toast.renamed": { zh: "已重命名", en: "Renamed" },
  "toast.renameFailed": { zh: "重命名失败", en: "Rename failed" },
  "toast.movedToTrash": { zh: "已移到废纸篓", en: "Moved to Trash" },
  "toast.deleteFailed": { zh: "删除失败", en: "Delete failed" },
  "toast.copiedPath": { zh: "已复制路径", en: "Path copied" },
  "toast.workspaceSwitched": { zh: "工作目录已切换到 {dir}", en: "Workspace switched to {dir}" },
  "toast.switchDirConfirm": { zh: "切换工作区到 {dir}？", en: "Switch workspace to {dir}?" },
  "toast.opened": { zh: "已打开: {name}（只读）", en: "Opened: {name} (read-only)" },
  "toast.readFailed": { zh: "无法读取文件", en: "Cannot read file" },
  "toast.documentTooLarge": {
    zh: "此文档解压后超过 {size} MB，未打开",
    en: "This document unpacks to more than {size} MB and was not opened",
  },
  "toast.documentTooSlow": {
    zh: "读取此文档耗时过长，已停止",
    en: "Reading this document took too long and was stopped",
  },

  // File tree
  "sidebar.fileBrowser": { zh: "文件浏览器", en: "File Browser" },
  "sidebar.files": { zh: "文件", en: "Files" },
  "sidebar.empty": { zh: `拖入文件或按 ${modKeyWord}+O 打开`, en: `Drop files or press ${modKeyWord}+O` },
  "ctx.newFile": { zh: "新建文件", en: "New File" },
  "ctx.newFolder": { zh: "新建文件夹", en: "New Folder" },
  "ctx.rename": { zh: "重命名", en: "Rename" },
  "ctx.moveToTrash": { zh: "移到废纸篓", en: "Move to Trash" },
  "ctx.changes": { zh: "{n} 项变更", en: "{n} changes" },
  "ctx.gitOps": { zh: "Git 操作", en: "Git Operations" },
  "ctx.copyPath": { zh: "复制路径", en: "Copy Path" },

  // File search
  "search.title": { zh: "搜索文件", en: "Search Files" },
  "search.placeholder": { zh: "输入文件名搜索...", en: "Search files..." },
  "search.noResults": { zh: "无匹配结果", en: "No results" },

  // Content views
  "content.switchToEdit": { zh: "切换到编辑模式", en: "Switch to Edit Mode" },
  "content.formatMd": { zh: "格式化 Markdown", en: "Format Markdown" },
  "content.exportAs": { zh: "导出为 {fmt}", en: "Export as {fmt}" },
  "content.source": { zh: "源码", en: "Source" },
  "content.preview": { zh: "预览", en: "Preview" },
  "viewer.reset": { zh: "重置", en: "Reset" },
  "viewer.prevPage": { zh: "上一页", en: "Prev" },
  "viewer.nextPage": { zh: "下一页", en: "Next" },
  "viewer.pdfLoadFailed": { zh: "无法加载 PDF 文件", en: "Failed to load PDF" },
  "viewer.renderFailed": { zh: "渲染页面失败", en: "Failed to render page" },
  "viewer.emptyWorkbook": { zh: "空的工作簿", en: "Empty workbook" },

  // Snapshot timeline
  "timeline.nav": { zh: "版本时间线", en: "Version Timeline" },
  "timeline.label": { zh: "版本", en: "Versions" },
  "timeline.noRecords": { zh: "暂无版本记录", en: "No version history" },
  "timeline.current": { zh: "当前版本", en: "Current" },
  "timeline.history": { zh: "历史版本", en: "History" },
  "timeline.snapshots": { zh: "{count} 个快照", en: "{count} snapshots" },
  "timeline.more": { zh: "+{count} 更多", en: "+{count} more" },
  "time.unknown": { zh: "未知时间", en: "Unknown" },
  "time.justNow": { zh: "刚刚", en: "Just now" },
  "time.minutesAgo": { zh: "{n}分钟前", en: "{n}m ago" },
  "time.hoursAgo": { zh: "{n}小时前", en: "{n}h ago" },
  "time.daysAgo": { zh: "{n}天前", en: "{n}d ago" },

  // New-file and conflict dialogs
  "newFile.title": { zh: "新建文件", en: "New File" },
  "newFolder.title": { zh: "新建文件夹", en: "New Folder" },
  "newFile.emptyFile": { zh: "空文件", en: "Empty File" },
  "newFile.placeholder.file": { zh: "文件名", en: "File name" },
  "newFile.placeholder.folder": { zh: "文件夹名", en: "Folder name" },
  "newFile.cancel": { zh: "取消", en: "Cancel" },
  "newFile.create": { zh: "创建", en: "Create" },
  "conflict.title": { zh: "文件已被外部修改", en: "File Modified Externally" },
  "conflict.message": {
    zh: "文件 {name} 已在外部被修改，但你有未保存的更改。",
    en: "File {name} was modified externally, but you have unsaved changes.",
  },
  "conflict.keepMine": { zh: "保留我的修改", en: "Keep My Changes" },
  "conflict.acceptExternal": { zh: "加载外部版本", en: "Load External Version" },
  "conflict.later": { zh: "稍后处理", en: "Decide Later" },

  // Data settings page
  "settings.snapshotStats": { zh: "快照统计", en: "Snapshot Stats" },
  "settings.snapshotCount": { zh: "{count} 个快照，{size}", en: "{count} snapshots, {size}" },
  "settings.loading": { zh: "加载中...", en: "Loading..." },
  "settings.retentionDays": { zh: "保留天数", en: "Retention Days" },
  "settings.retentionCount": { zh: "每文件保留", en: "Per-file Retention" },
  "settings.cleanupNow": { zh: "立即清理", en: "Clean Up Now" },
  "settings.cleaning": { zh: "清理中...", en: "Cleaning..." },
  "settings.save": { zh: "保存", en: "Save" },
  "settings.cleanupDone": { zh: "已清理 {n} 个快照", en: "Cleaned up {n} snapshots" },
  "settings.settingsSaved": { zh: "设置已保存", en: "Settings saved" },

  // Documents too large to show whole
  "viewer.imageTooManyPixels": {
    zh: "此图片过大，无法显示：{width} × {height} 像素，最多 {limit} 百万像素",
    en: "This image is too large to show: {width} × {height} pixels, at most {limit} million",
  },
  "viewer.imageFileTooLarge": {
    zh: "此图片文件超过 {size} MB，无法显示",
    en: "This image file is over {size} MB and cannot be shown",
  },
  "viewer.sheetTruncated": {
    zh: "此工作簿超过 {limit} 个单元格，本表仅显示前 {rows} 行",
    en: "This workbook has more than {limit} cells: only the first {rows} rows of this sheet are shown",
  },
} satisfies DictionaryPart;
