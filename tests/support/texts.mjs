// The page's own words, as a user reads them.
import { loadRules } from './engine.mjs';

const { maxDpi, maxSide } = loadRules();

/** The failure line's text for each refusal key. */
export const reasons = {
  format: '不支持此格式',
  animation: '不支持动图',
  size: '文件过大，请分批或减小尺寸',
  encode: '当前浏览器不支持该格式导出',
  read: '读取失败，请检查文件是否损坏或加密',
};

/** The line that closes the error area after `count` failures. */
export const closing = (count) => `已跳过 ${count} 个文件或压缩包，下载仅包含列表中的图片。`;

export const success = (count) => `已生成 ${count} 张图片，请查看下载文件夹或保存提示。`;
export const exportFailure = '导出失败，请减小尺寸或分批重试。';

/** The settings panel's messages, in the order they take precedence. */
export const settingsMessages = {
  dpi: `请输入 1 至 ${maxDpi} 的整数 DPI`,
  side: `每边需换算为 1 至 ${maxSide.toLocaleString('en-US')} 的整数像素`,
  output: '部分图片超出输出上限，请调小尺寸或 DPI',
};
