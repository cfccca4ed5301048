// Texts of the enterprise account: the account page, the login entry and
// dialog, and the hints the assistant shows while the organisation manages
// the model.
import type { DictionaryPart } from "../types";

export const enterprise = {
  "enterprise.name": { zh: "姓名", en: "Name" },
  "enterprise.accountLabel": { zh: "账号", en: "Account" },
  "enterprise.orgCodeLabel": { zh: "企业代码", en: "Enterprise Code" },
  "enterprise.changePassword": { zh: "修改密码", en: "Change Password" },
  "enterprise.currentPassword": { zh: "当前密码", en: "Current Password" },
  "enterprise.newPassword": { zh: "新密码", en: "New Password" },
  "enterprise.confirmPassword": { zh: "确认新密码", en: "Confirm New Password" },
  "enterprise.passwordChanged": { zh: "密码修改成功", en: "Password changed successfully" },
  "enterprise.passwordChangeFailed": { zh: "密码修改失败", en: "Failed to change password" },
  "enterprise.passwordMinLength": { zh: "密码至少 8 个字符", en: "Password must be at least 8 characters" },
  "enterprise.passwordMismatch": { zh: "两次输入的密码不一致", en: "Passwords do not match" },
  "enterprise.logout": { zh: "退出登录", en: "Log Out" },
  "enterprise.loggedOut": { zh: "已退出企业登录", en: "Logged out from enterprise" },
  "enterprise.loggedOutTokenWaits": {
    zh: "已退出企业登录，但凭据存储已锁定，令牌未能删除；解锁后将删除。",
    en: "Logged out from enterprise, but the token could not be removed while the credential store is locked; it will be removed once the store is unlocked.",
  },
  "enterprise.sectionTitle": { zh: "企业用户", en: "Enterprise" },
  "enterprise.login": { zh: "企业登录", en: "Enterprise Login" },
  "enterprise.loginHint": { zh: "使用企业管理员分配的账号登录", en: "Sign in with the account assigned by your enterprise admin" },
  "enterprise.orgCode": { zh: "企业代码", en: "Enterprise Code" },
  "enterprise.password": { zh: "密码", en: "Password" },
  "enterprise.skip": { zh: "跳过", en: "Skip" },
  "enterprise.loggingIn": { zh: "登录中...", en: "Logging in..." },
  "enterprise.loginSuccess": { zh: "企业登录成功", en: "Enterprise login successful" },
  "enterprise.loginFailed": {
    zh: "登录失败，请检查企业代码、账号和密码",
    en: "Login failed. Please check your enterprise code, account and password",
  },
  "enterprise.managedByOrg": { zh: "AI 模型由企业统一管理", en: "AI model managed by your enterprise" },
  "enterprise.modelHint": { zh: "在 AI 面板头部切换可用模型", en: "Switch models from the AI panel header" },
  "enterprise.noModels": { zh: "暂无可用模型", en: "No models available" },
} satisfies DictionaryPart;
