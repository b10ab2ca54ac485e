// A layer dot answers the pointer: a click raises its layer, a middle click
// closes it, its menu closes layers or moves one to another floating reader,
// and dragging it out of the window drops the layer where the shell finds a
// floating reader under the pointer, or into a new one.
import { isNative } from '../core/state.js';
import { errorText } from '../core/bridge.js';
import { t } from '../i18n/i18n.js';
import { toast } from '../frame/toast.js';
import {
  STACK_MAX, stack, stackLayer, stackDocument, stackRaise, stackRemove, stackClose, stackInvoke, setDotBinding,
} from './stack.js';

const DRAG_START = 6;
const HOVER_EVERY = 70;

export async function stackSend(layer, command, args, okResults) {
  try {
    const answer = await stackInvoke(command, { document: stackDocument(layer), ...args });
    if (okResults.includes(answer)) {
      stackRemove(layer.id);
      return;
    }
    if (answer === 'full') toast(t('stackFull'));
    else if (answer === 'max') toast(t('stackMax'));
    else if (answer === 'single') toast(t('stackOnlyOne'));
  } catch (error) {
    toast(`${t('openFail')}: ${errorText(error)}`);
  }
}

export function closeStackMenu() {
  document.getElementById('stackMenu')?.remove();
}

function menuItem(menu, label, disabled, run) {
  const button = document.createElement('button');
  button.type = 'button';
  button.setAttribute('role', 'menuitem');
  button.textContent = label;
  button.disabled = !!disabled;
  if (!disabled) {
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      closeStackMenu();
      run();
    });
  }
  menu.append(button);
}

export async function openStackMenu(layer, x, y) {
  closeStackMenu();
  let others = [];
  if (isNative) {
    try {
      const list = await stackInvoke('float_list');
      others = Array.isArray(list) ? list : [];
    } catch {
      others = [];
    }
  }
  closeStackMenu();
  const menu = document.createElement('div');
  menu.className = 'ctx-menu';
  menu.id = 'stackMenu';
  menu.setAttribute('role', 'menu');
  menuItem(menu, t('stackCloseOne'), false, () => stackClose(layer.id));
  menuItem(menu, t('stackCloseOthers'), stack.layers.length < 2, () => {
    for (const other of [...stack.layers]) if (other.id !== layer.id) stackRemove(other.id);
  });
  const roomForNew = isNative && others.length + 1 < 3;
  if (others.length || roomForNew) {
    const divider = document.createElement('div');
    divider.className = 'divider';
    menu.append(divider);
    for (const other of others) {
      const label = t('stackMoveTo').replace('{n}', String(other.index)).replace('{c}', String(other.count));
      menuItem(menu, label, other.count >= STACK_MAX,
        () => stackSend(layer, 'float_move_to', { target: other.label }, ['moved']));
    }
    if (roomForNew) {
      menuItem(menu, t('stackMoveNew'), stack.layers.length < 2,
        () => stackSend(layer, 'float_move_to', { target: null }, ['spawned']));
    }
  }
  document.body.append(menu);
  const { width, height } = menu.getBoundingClientRect();
  menu.style.left = `${Math.max(4, Math.min(x, window.innerWidth - width - 4))}px`;
  menu.style.top = `${Math.max(4, Math.min(y, window.innerHeight - height - 4))}px`;
}

// Screen point in physical pixels; halves round up.
function physical(event) {
  const ratio = window.devicePixelRatio || 1;
  return { x: Math.round(event.screenX * ratio), y: Math.round(event.screenY * ratio) };
}

function outside(event) {
  return event.clientX < 0 || event.clientY < 0 || event.clientX > window.innerWidth || event.clientY > window.innerHeight;
}

export function bindStackDot(dot, id) {
  dot.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    const layer = stackLayer(id);
    if (layer) openStackMenu(layer, event.clientX, event.clientY);
  });
  dot.addEventListener('auxclick', (event) => {
    if (event.button !== 1) return;
    event.preventDefault();
    stackClose(id);
  });
  dot.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    const layer = stackLayer(id);
    if (!layer) return;
    const drag = { x: event.clientX, y: event.clientY, started: false, ghost: null, hovered: false, hoverAt: 0 };
    try { dot.setPointerCapture(event.pointerId); } catch { /* capture is a nicety */ }
    const onMove = (e) => {
      if (!drag.started) {
        if (Math.hypot(e.clientX - drag.x, e.clientY - drag.y) <= DRAG_START) return;
        drag.started = true;
        document.body.classList.add('stack-dragging');
        dot.classList.add('lifted');
        drag.ghost = document.createElement('div');
        drag.ghost.className = 'stack-ghost';
        drag.ghost.style.setProperty('--c', layer.color);
        document.body.append(drag.ghost);
      }
      drag.ghost.style.left = `${e.clientX}px`;
      drag.ghost.style.top = `${e.clientY}px`;
      if (!isNative) return;
      if (outside(e)) {
        const now = Date.now();
        if (now - drag.hoverAt > HOVER_EVERY) {
          drag.hoverAt = now;
          drag.hovered = true;
          stackInvoke('float_hover', physical(e)).catch(() => {});
        }
      } else if (drag.hovered) {
        drag.hovered = false;
        stackInvoke('float_hover_end').catch(() => {});
      }
    };
    const onEnd = (e) => {
      dot.removeEventListener('pointermove', onMove);
      dot.removeEventListener('pointerup', onEnd);
      dot.removeEventListener('pointercancel', onEnd);
      try { dot.releasePointerCapture(e.pointerId); } catch { /* already released */ }
      if (!drag.started) {
        if (e.type === 'pointerup') stackRaise(id);
        return;
      }
      document.body.classList.remove('stack-dragging');
      dot.classList.remove('lifted');
      drag.ghost?.remove();
      if (e.type === 'pointerup' && isNative && outside(e)) {
        stackSend(layer, 'float_drop_layer', { ...physical(e), single: stack.layers.length === 1 }, ['moved', 'spawned']);
      } else if (drag.hovered) {
        stackInvoke('float_hover_end').catch(() => {});
      }
    };
    dot.addEventListener('pointermove', onMove);
    dot.addEventListener('pointerup', onEnd);
    dot.addEventListener('pointercancel', onEnd);
  });
}

export function bindStackMenu() {
  setDotBinding(bindStackDot);
  document.addEventListener('click', closeStackMenu);
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') closeStackMenu();
  });
}
